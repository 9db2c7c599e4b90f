// The checkout's state and actions: the step, the selected package, the order with its QR deadline,
// the chosen bill picture, and the two polls that move an order on.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { BillingPackage, PaymentOrder } from '../../api';
import { errorText } from '../../native';
import { findPackage, numberOf, orderPackage, textOf } from '../../shared/packages';
import { initialPackage } from './catalog';
import { isReceiptAuto, orderExpired, qrDeadline, settledDeadline } from './deadline';
import { DEFAULT_CHECKOUT_TIMINGS, OrderPoll, pause } from './orderPoll';
import type { CheckoutStep, PurchasePageProps } from './types';

const monotonic = () => performance.now();

export const INITIAL_PROOF_ERROR = '账单截图信息不完整，暂时无法确认付款。';
export const NO_REASONS = '暂时无法确认付款，请重新上传账单详情截图。';

export function useCheckout(props: PurchasePageProps) {
  const timings = { ...DEFAULT_CHECKOUT_TIMINGS, ...props.timings };
  const existing = props.existingOrder;
  const [step, setStep] = useState<CheckoutStep>(() => {
    if (existing?.status === 'paid') return 'success';
    // Every step past the list needs an order.
    return existing ? props.initialStep : 'packages';
  });
  const [selectedId, setSelectedId] = useState(() => textOf(initialPackage(props.packages, existing)?.id));
  const [order, setOrder] = useState<PaymentOrder | null>(existing);
  const [creating, setCreating] = useState(false);
  const [deadline, setDeadline] = useState(() => qrDeadline(monotonic(), existing));
  const [clock, setClock] = useState(monotonic);
  const [remainingBefore, setRemainingBefore] = useState<number | null>(null);
  const [image, setImage] = useState<string | null>(null);
  const [confirmed, setConfirmed] = useState(false);
  const [error, setError] = useState(INITIAL_PROOF_ERROR);

  // The latest of everything the asynchronous steps read after they have waited.
  const live = useRef({ props, step, order, mounted: true });
  live.current.props = props;
  live.current.order = order;
  const creatingNow = useRef(false);

  useEffect(() => {
    live.current.mounted = true;
    return () => {
      live.current.mounted = false;
    };
  }, []);

  const go = useCallback((next: CheckoutStep) => {
    live.current.step = next;
    setStep(next);
  }, []);
  live.current.step = step;

  const stillAt = (at: CheckoutStep, orderId: string) =>
    live.current.mounted && live.current.step === at && textOf(live.current.order?.id) === orderId;

  const create = useCallback(
    async (pkg: BillingPackage | undefined) => {
      if (!pkg || creatingNow.current) return;
      creatingNow.current = true;
      setCreating(true);
      go('packages');
      setSelectedId(textOf(pkg.id));
      setOrder(null);
      live.current.order = null;
      try {
        const created = await live.current.props.onCreateOrder(pkg);
        if (!live.current.mounted) return;
        setOrder(created);
        live.current.order = created;
        setDeadline(qrDeadline(monotonic(), created));
        setClock(monotonic());
        go('payment');
      } catch (failure) {
        if (!live.current.mounted) return;
        setError(errorText(failure) || '创建订单失败');
        go('exception');
      } finally {
        creatingNow.current = false;
        if (live.current.mounted) setCreating(false);
      }
    },
    [go],
  );

  const submitProof = useCallback(async () => {
    const current = live.current.order;
    if (!current || !image) return;
    const orderId = textOf(current.id);
    setRemainingBefore(live.current.props.usage.monthlyRemainingCalls);
    go('confirming');
    await pause(timings.submitPauseMs);
    // Leaving the confirming view within the pause withdraws the submission.
    if (!stillAt('confirming', orderId)) return;
    try {
      const result = await live.current.props.onSubmitProof(orderId, image);
      if (!stillAt('confirming', orderId)) return;
      if (result.status === 'paid') {
        await live.current.props.onRefreshQuota().catch(() => undefined);
        if (stillAt('confirming', orderId)) go('success');
      } else if (result.status === 'confirming') {
        // Still under review: the confirming poll follows the order from here.
      } else {
        setError(result.reasons.join('；') || NO_REASONS);
        go('exception');
      }
    } catch (failure) {
      if (!stillAt('confirming', orderId)) return;
      setError(errorText(failure) || '付款确认失败');
      go('exception');
    }
  }, [go, image, timings.submitPauseMs]);

  const orderId = textOf(order?.id);
  const receiptAuto = isReceiptAuto(order);

  // Payment of an automatically confirmed order: a clock ticker for the deadline, and a refresh at
  // once and then every period that moves the deadline earlier and notices the payment.
  useEffect(() => {
    if (step !== 'payment' || !orderId || !receiptAuto) return;
    const poll = new OrderPoll({
      orderId,
      refresh: (id) => live.current.props.onRefreshOrder(id),
      periodMs: timings.pollMs,
      immediate: true,
      tickMs: timings.tickMs,
      onTick: () => setClock(monotonic()),
      onOrder: (next) => {
        setOrder(next);
        live.current.order = next;
        const now = monotonic();
        setClock(now);
        setDeadline((d) => settledDeadline(d, now, next.settlementRemainingMs));
        if (next.status === 'paid') {
          go('success');
          void live.current.props.onRefreshQuota().catch(() => undefined);
        }
      },
    });
    poll.start();
    return () => poll.stop();
  }, [step, orderId, receiptAuto, timings.pollMs, timings.tickMs, go]);

  // Confirming: a refresh every period until the order is paid or needs another picture.
  useEffect(() => {
    if (step !== 'confirming' || !orderId) return;
    const poll = new OrderPoll({
      orderId,
      refresh: (id) => live.current.props.onRefreshOrder(id),
      periodMs: timings.pollMs,
      onOrder: async (next) => {
        setOrder(next);
        live.current.order = next;
        if (next.status === 'paid') {
          await live.current.props.onRefreshQuota().catch(() => undefined);
          if (stillAt('confirming', orderId)) go('success');
        } else if (next.status === 'reupload_required' || next.reviewStatus === 'suspended') {
          go('exception');
        }
      },
    });
    poll.start();
    return () => poll.stop();
  }, [step, orderId, timings.pollMs, go]);

  const defer = useCallback(() => {
    const current = live.current.order;
    if (current) void live.current.props.onDeferOrder(textOf(current.id)).catch(() => undefined);
    go('packages');
  }, [go]);

  const selected = findPackage(props.packages, selectedId);
  // With an order, the views show the order's own package (its figures when it is not listed).
  const shown = order ? findPackage(props.packages, order.packageId) : selected;
  const facts = orderPackage(shown, order);

  return {
    step,
    go,
    order,
    selected,
    shown,
    facts,
    /** What the order costs: its own amount, else the package's price. */
    amountCents: numberOf(order?.amountCents) ?? facts.priceCents,
    creating,
    expired: orderExpired(order, { clock, deadline, wallNow: Date.now() }),
    remainingBefore,
    image,
    setImage,
    confirmed,
    setConfirmed,
    error,
    create,
    submitProof,
    defer,
  };
}

export type Checkout = ReturnType<typeof useCheckout>;
