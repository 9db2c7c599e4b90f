// The payment QR's deadline on the monotonic clock, and when an order counts as expired.
import type { PaymentOrder } from '../../api';
import { numberOf } from '../../shared/packages';

/** How long the QR shows when the order does not say. */
export const DEFAULT_QR_DISPLAY_MS = 60_000;

/** now + max(0, the order's QR display time, or 60 s when it has none). */
export function qrDeadline(now: number, order: PaymentOrder | null | undefined): number {
  return now + Math.max(0, numberOf(order?.qrDisplayRemainingMs) ?? DEFAULT_QR_DISPLAY_MS);
}

/**
 * The deadline after a refresh told how long the gateway still waits for the payment: it may move
 * earlier, never later.
 */
export function settledDeadline(deadline: number, now: number, settlementRemainingMs: unknown): number {
  const settlement = numberOf(settlementRemainingMs);
  return settlement === undefined ? deadline : Math.min(deadline, now + Math.max(0, settlement));
}

export const isReceiptAuto = (order: PaymentOrder | null | undefined) => order?.confirmationMode === 'receipt_auto';

/**
 * Whether the order's payment window is over: the gateway says so; or, for an automatically
 * confirmed order, the clock has reached the QR deadline; or, otherwise, its expiry time has passed.
 */
export function orderExpired(order: PaymentOrder | null | undefined, at: { clock: number; deadline: number; wallNow: number }): boolean {
  if (!order) return false;
  if (order.paymentExpired === true) return true;
  if (isReceiptAuto(order)) return at.clock >= at.deadline;
  const expires = typeof order.expiresAt === 'string' ? Date.parse(order.expiresAt) : Number.NaN;
  return Number.isFinite(expires) && expires <= at.wallNow;
}
