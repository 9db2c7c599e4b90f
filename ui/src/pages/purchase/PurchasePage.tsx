import '../../styles/purchase.css';
import { ConfirmingView } from './ConfirmingView';
import { PackagesView } from './PackagesView';
import { PaymentView } from './PaymentView';
import { ExceptionView, SuccessView } from './ResultViews';
import type { PurchasePageProps } from './types';
import { useCheckout } from './useCheckout';

/** The 额度包 page: the credit packages and the checkout of one of them. */
export function PurchasePage(props: PurchasePageProps) {
  const checkout = useCheckout(props);
  const view = { props, checkout };
  switch (checkout.step) {
    case 'packages':
      return <PackagesView {...view} />;
    case 'payment':
      return <PaymentView {...view} />;
    case 'confirming':
      return <ConfirmingView {...view} />;
    case 'success':
      return <SuccessView {...view} />;
    case 'exception':
      return <ExceptionView {...view} />;
  }
}
