import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createApiClient, type PaymentOrder } from '../../api';
import { orderExpired, qrDeadline, settledDeadline } from './deadline';
import { OrderPoll } from './orderPoll';

const json = (body: unknown) => new Response(JSON.stringify(body), { status: 200, headers: { 'content-type': 'application/json' } });

/** An order created through the client, the gateway answering after `requestMs` of the fake clock. */
async function created(settlementMs: number, requestMs: number): Promise<PaymentOrder> {
  const api = createApiClient('http://gateway.test/v1', {
    clock: () => Date.now(),
    fetch: async () => {
      await new Promise((resolve) => setTimeout(resolve, requestMs));
      return json({ id: 'o1', status: 'pending_payment', confirmation_mode: 'receipt_auto', settlement_remaining_ms: settlementMs });
    },
  });
  const pending = api.createManualPaymentOrder('t', 'standard_3000', 'manual_wechat_qr');
  await vi.advanceTimersByTimeAsync(requestMs);
  return pending;
}

/**
 * The payment view's timing as the checkout runs it: the deadline set at creation, a 500 ms clock
 * ticker, and a refresh every 2.5 s that may move the deadline earlier.
 */
function watch(order: PaymentOrder, refresh: () => Promise<PaymentOrder>) {
  const view = { clock: Date.now(), deadline: qrDeadline(Date.now(), order), order };
  const poll = new OrderPoll({
    orderId: 'o1',
    refresh,
    periodMs: 2_500,
    immediate: true,
    tickMs: 500,
    onTick: () => void (view.clock = Date.now()),
    onOrder: (next) => {
      view.order = next;
      view.clock = Date.now();
      view.deadline = settledDeadline(view.deadline, view.clock, next.settlementRemainingMs);
    },
  });
  poll.start();
  const expired = () => orderExpired(view.order, { clock: view.clock, deadline: view.deadline, wallNow: Date.now() });
  return { view, poll, expired };
}

describe('the QR deadline', () => {
  beforeEach(() => void vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => void vi.useRealTimers());

  it('shows the QR of an order with 200 s to settle for 60 s, and one with 20 s for 19 s less the request', async () => {
    for (const [settlement, request, shownMs] of [
      [200_000, 400, 60_000],
      [20_000, 400, 18_600],
      [500, 400, 0],
    ]) {
      const order = await created(settlement, request);
      expect(order.qrDisplayRemainingMs, `settlement ${settlement}`).toBe(shownMs);
      // The refresh says nothing new: the deadline stands.
      const { poll, expired } = watch(order, async () => ({ ...order, settlementRemainingMs: undefined }));
      if (shownMs > 0) {
        await vi.advanceTimersByTimeAsync(shownMs - 100);
        expect(expired(), `settlement ${settlement} before the deadline`).toBe(false);
      }
      // The next clock tick reaches the deadline.
      await vi.advanceTimersByTimeAsync(500);
      expect(expired(), `settlement ${settlement} at the deadline`).toBe(true);
      poll.stop();
    }
  });

  it('moves the deadline earlier when a refresh has less settlement time, and never later', async () => {
    const order = await created(200_000, 0);
    const answers = [15_000, 90_000, 40_000];
    const { view, poll, expired } = watch(order, async () => ({ ...order, settlementRemainingMs: answers.shift() ?? 120_000 }));
    const start = Date.now();
    await vi.advanceTimersByTimeAsync(0);
    // The first refresh (at once) shortens 60 s to 15 s; the later, longer ones change nothing.
    expect(view.deadline - start).toBe(15_000);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(view.deadline - start).toBe(15_000);
    await vi.advanceTimersByTimeAsync(9_500);
    expect(expired()).toBe(false);
    await vi.advanceTimersByTimeAsync(500);
    expect(expired()).toBe(true);
    poll.stop();
  });

  it('counts a missing QR time as 60 s and a negative one as none', () => {
    expect(qrDeadline(100, { confirmationMode: 'receipt_auto', confirmationStatus: 'waiting_payment' })).toBe(60_100);
    expect(qrDeadline(100, { confirmationMode: 'receipt_auto', confirmationStatus: 'waiting_payment', qrDisplayRemainingMs: -5 })).toBe(100);
    expect(qrDeadline(100, null)).toBe(60_100);
    expect(settledDeadline(5_000, 1_000, -20)).toBe(1_000);
    expect(settledDeadline(5_000, 1_000, 'soon')).toBe(5_000);
  });

  it('calls an order expired by its flag, its QR deadline, or for proof orders its expiry time', () => {
    const wallNow = Date.parse('2026-05-01T10:00:00Z');
    const auto: PaymentOrder = { confirmationMode: 'receipt_auto', confirmationStatus: 'waiting_payment', expiresAt: '2026-05-01T09:00:00Z' };
    const proof: PaymentOrder = { confirmationMode: 'proof', confirmationStatus: 'waiting_payment', expiresAt: '2026-05-01T11:00:00Z' };
    const cases: [PaymentOrder | null, number, boolean][] = [
      [null, 0, false],
      [auto, 10, false], // an automatic order follows the QR deadline only, not its expiry time
      [auto, 100, true],
      [{ ...auto, paymentExpired: true }, 0, true],
      [proof, 100, false], // a proof order ignores the QR deadline
      [{ ...proof, expiresAt: '2026-05-01T09:59:59Z' }, 0, true],
      [{ ...proof, expiresAt: 'not a date' }, 0, false],
    ];
    for (const [order, clock, expired] of cases) {
      expect(orderExpired(order, { clock, deadline: 100, wallNow }), JSON.stringify([order, clock])).toBe(expired);
    }
  });
});

describe('the order poll', () => {
  beforeEach(() => void vi.useFakeTimers({ now: 0 }));
  afterEach(() => void vi.useRealTimers());

  it('runs one refresh at a time, skips failures, and drops a reply that lands after it stopped', async () => {
    const replies: ((order: PaymentOrder) => void)[] = [];
    const failures: ((error: Error) => void)[] = [];
    const refresh = vi.fn(
      () =>
        new Promise<PaymentOrder>((resolve, reject) => {
          replies.push(resolve);
          failures.push(reject);
        }),
    );
    const seen: unknown[] = [];
    const poll = new OrderPoll({ orderId: 'o1', refresh, periodMs: 2_500, onOrder: (o) => void seen.push(o.status) });
    poll.start();
    expect(refresh).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2_500);
    expect(refresh).toHaveBeenCalledTimes(1);
    // Still waiting for the first answer: the next period starts nothing.
    await vi.advanceTimersByTimeAsync(2_500);
    expect(refresh).toHaveBeenCalledTimes(1);
    failures[0](new Error('offline'));
    await vi.advanceTimersByTimeAsync(2_500);
    expect(refresh).toHaveBeenCalledTimes(2);
    replies[1]({ status: 'confirming', confirmationMode: 'proof', confirmationStatus: 'waiting_payment' });
    await vi.advanceTimersByTimeAsync(2_500);
    expect(seen).toEqual(['confirming']);
    poll.stop();
    replies[2]({ status: 'paid', confirmationMode: 'proof', confirmationStatus: 'waiting_payment' });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(seen).toEqual(['confirming']);
    expect(refresh).toHaveBeenCalledTimes(3);
  });
});
