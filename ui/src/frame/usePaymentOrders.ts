// The frame's side of checkout and orders: the current payment order, the resumed order, and the
// gateway actions bound to the signed-in device token. Held by the signed-in layout, so sign-out
// drops the current order with everything else of the session.
import { useCallback, useMemo, useRef, useState } from 'react';
import type { ApiClient, BillingPackage, PaymentOrder, ProofResult } from '../api';
import { errorText } from '../native';

export const PAYMENT_PROVIDER = 'manual_wechat_qr';

export interface PaymentOrders {
  current: PaymentOrder | null;
  /** The order the orders page asked to continue, with a serial that rises at every resume. */
  resumed: { order: PaymentOrder; serial: number } | null;
  /** Every navigation forgets the resumed order. */
  navigated: () => void;
  onCreateOrder: (pkg: BillingPackage) => Promise<PaymentOrder>;
  onRefreshOrder: (orderId: string) => Promise<PaymentOrder>;
  onSubmitProof: (orderId: string, image: string) => Promise<ProofResult>;
  onDeferOrder: (orderId: string) => Promise<void>;
  onGetOrders: () => Promise<PaymentOrder[]>;
  onDeleteOrders: (ids: string[]) => Promise<void>;
  /** Refreshes the order, calls `open` (the jump to the purchase page) and hands the order over. */
  onResumeOrder: (order: PaymentOrder, open: () => void) => Promise<void>;
}

export function usePaymentOrders(api: ApiClient, token: string | null, refreshAccount: () => Promise<void>): PaymentOrders {
  const [current, setCurrentState] = useState<PaymentOrder | null>(null);
  const [resumed, setResumed] = useState<PaymentOrders['resumed']>(null);
  const currentRef = useRef<PaymentOrder | null>(null);
  const serial = useRef(0);

  const setCurrent = useCallback((order: PaymentOrder) => {
    currentRef.current = order;
    setCurrentState(order);
  }, []);

  const signedIn = useCallback(() => {
    if (token === null) throw new Error('请先登录');
    return token;
  }, [token]);

  const onRefreshOrder = useCallback(
    async (orderId: string) => {
      const order = await api.getManualPaymentOrder(signedIn(), orderId);
      setCurrent(order);
      return order;
    },
    [api, setCurrent, signedIn],
  );

  const actions = useMemo(
    () => ({
      onCreateOrder: async (pkg: BillingPackage) => {
        const deviceToken = signedIn();
        try {
          const order = await api.createManualPaymentOrder(deviceToken, String(pkg.id ?? ''), PAYMENT_PROVIDER);
          setCurrent(order);
          return order;
        } catch (failure) {
          throw new Error(errorText(failure) || '创建支付订单失败');
        }
      },
      onSubmitProof: async (orderId: string, image: string) => {
        if (currentRef.current?.id !== orderId) throw new Error('订单不存在');
        const result = await api.submitManualPaymentProof(signedIn(), orderId, image);
        await refreshAccount().catch(() => undefined);
        return result;
      },
      onDeferOrder: async (orderId: string) => {
        await api.deferManualPaymentOrder(signedIn(), orderId);
      },
      onGetOrders: () => api.getManualPaymentOrders(signedIn()),
      onDeleteOrders: async (ids: string[]) => {
        await api.deleteManualPaymentOrders(signedIn(), ids);
      },
      onResumeOrder: async (order: PaymentOrder, open: () => void) => {
        const fresh = await onRefreshOrder(String(order.id ?? ''));
        open();
        serial.current += 1;
        setResumed({ order: fresh, serial: serial.current });
      },
    }),
    [api, onRefreshOrder, refreshAccount, setCurrent, signedIn],
  );

  const navigated = useCallback(() => setResumed(null), []);

  return { current, resumed, navigated, onRefreshOrder, ...actions };
}
