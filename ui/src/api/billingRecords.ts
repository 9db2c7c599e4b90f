// The billing and support records: packages, payment orders with their time corrections, proof
// results, and support requests (which pass through unconverted).

import { asObject, copy, requiredList, type Wire } from './wire';

// Billing

export interface BillingPackage {
  id?: unknown;
  kind: unknown;
  name?: unknown;
  priceCents?: unknown;
  callCredits?: unknown;
  validDays?: unknown;
  manualWechatQrUrl?: unknown;
}

export function mapBillingPackage(entry: unknown): BillingPackage {
  const wire = asObject(entry);
  return {
    ...copy<BillingPackage>(wire, [
      ['id', 'id'],
      ['name', 'name'],
      ['priceCents', 'price_cents'],
      ['callCredits', 'call_credits'],
      ['validDays', 'valid_days'],
      ['manualWechatQrUrl', 'manual_wechat_qr_url'],
    ]),
    kind: wire.kind ?? 'credit_package',
  };
}

export const mapBillingPackages = (body: Wire): BillingPackage[] => requiredList(body, 'data').map(mapBillingPackage);

export interface PaymentOrder {
  id?: unknown;
  packageId?: unknown;
  provider?: unknown;
  status?: unknown;
  reviewStatus?: unknown;
  reviewReason?: unknown;
  amountCents?: unknown;
  credits?: unknown;
  qrImageUrl?: unknown;
  expiresAt?: unknown;
  paymentExpired?: unknown;
  qrDisplayRemainingMs?: number;
  settlementRemainingMs?: unknown;
  createdAt?: unknown;
  paidAt?: unknown;
  confirmationMode: unknown;
  confirmationStatus: unknown;
}

/** How the two remaining-time fields are corrected for the time the request took. */
export type OrderTiming = 'created' | 'single' | 'list';

const QR_DISPLAY_CAP_MS = 60_000;
const QR_DISPLAY_MARGIN_MS = 1_000;

const wireMs = (value: unknown): number | undefined => {
  if (value === undefined || value === null) return undefined;
  const n = Number(value);
  return Number.isFinite(n) ? n : undefined;
};

export function mapPaymentOrder(entry: unknown, timing: OrderTiming, elapsedMs = 0): PaymentOrder {
  const wire = asObject(entry);
  const order: PaymentOrder = {
    ...copy<PaymentOrder>(wire, [
      ['id', 'id'],
      ['packageId', 'package_id'],
      ['provider', 'provider'],
      ['status', 'status'],
      ['reviewStatus', 'review_status'],
      ['amountCents', 'amount_cents'],
      ['credits', 'credits'],
      ['qrImageUrl', 'qr_image_url'],
      ['expiresAt', 'expires_at'],
      ['paymentExpired', 'payment_expired'],
      ['createdAt', 'created_at'],
      ['paidAt', 'paid_at'],
    ]),
    confirmationMode: wire.confirmation_mode ?? 'proof',
    confirmationStatus: wire.confirmation_status ?? 'waiting_payment',
  };
  if (timing !== 'created' && wire.review_reason !== undefined) order.reviewReason = wire.review_reason;

  const settlement = wireMs(wire.settlement_remaining_ms);
  const qrDisplay = wireMs(wire.qr_display_remaining_ms);
  if (timing === 'created') {
    if (wire.settlement_remaining_ms !== undefined) order.settlementRemainingMs = wire.settlement_remaining_ms;
    if (settlement !== undefined) {
      order.qrDisplayRemainingMs = Math.max(
        0,
        Math.min(QR_DISPLAY_CAP_MS, settlement - elapsedMs - QR_DISPLAY_MARGIN_MS),
      );
    }
  } else if (timing === 'single') {
    if (qrDisplay !== undefined) order.qrDisplayRemainingMs = Math.max(0, qrDisplay - elapsedMs);
    if (settlement !== undefined) order.settlementRemainingMs = Math.max(0, settlement - elapsedMs);
  } else {
    if (wire.qr_display_remaining_ms !== undefined) order.qrDisplayRemainingMs = wire.qr_display_remaining_ms as number;
    if (wire.settlement_remaining_ms !== undefined) order.settlementRemainingMs = wire.settlement_remaining_ms;
  }
  return order;
}

export const mapPaymentOrders = (body: Wire): PaymentOrder[] =>
  requiredList(body, 'orders').map((entry) => mapPaymentOrder(entry, 'list'));

export interface ProofResult {
  orderId?: unknown;
  status?: unknown;
  reviewStatus?: unknown;
  decision?: unknown;
  reasons: string[];
}

export function mapProofResult(body: Wire): ProofResult {
  return {
    ...copy<ProofResult>(body, [
      ['orderId', 'order_id'],
      ['status', 'status'],
      ['reviewStatus', 'review_status'],
      ['decision', 'decision'],
    ]),
    reasons: Array.isArray(body.reasons) ? body.reasons.filter((r): r is string => typeof r === 'string') : [],
  };
}

// Support requests pass through as the gateway sends them.

export type SupportRequest = Record<string, unknown>;

export const mapSupportRequests = (body: Wire): SupportRequest[] =>
  requiredList(body, 'data').map((entry) => asObject(entry));
