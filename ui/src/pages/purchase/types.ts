import type { BillingPackage, PaymentOrder, ProofResult, Usage } from '../../api';
import type { Navigate } from '../../frame/pages';
import type { CheckoutTimings } from './orderPoll';

export type CheckoutStep = 'packages' | 'payment' | 'confirming' | 'success' | 'exception';

/** What the frame hands the purchase page. */
export interface PurchasePageProps {
  usage: Usage;
  packages: readonly BillingPackage[];
  initialStep: CheckoutStep;
  /** The order the checkout starts with: a resumed order, or the frame's current payment order. */
  existingOrder: PaymentOrder | null;
  navigate: Navigate;
  onCreateOrder: (pkg: BillingPackage) => Promise<PaymentOrder>;
  onSubmitProof: (orderId: string, image: string) => Promise<ProofResult>;
  onRefreshOrder: (orderId: string) => Promise<PaymentOrder>;
  onDeferOrder: (orderId: string) => Promise<void>;
  onRefreshQuota: () => Promise<void>;
  timings?: Partial<CheckoutTimings>;
}
