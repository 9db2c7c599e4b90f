// The fake gateway's payment orders: creation, the answers with their remaining times counted at
// answer time, proofs, and the scenarios a test moves an order into.
import type { GatewayState, Order, User } from './state';

/** How the next proof is judged: kept for review, accepted (paid), or refused with reasons. */
export type ProofOutcome = 'review' | 'paid' | 'reject';

/** The states a test can move an order into. */
export const ORDER_SCENARIOS = ['paid', 'reupload_required', 'expired', 'historical_match', 'refunded'] as const;
export type OrderScenario = (typeof ORDER_SCENARIOS)[number];

export interface BillingSettings {
  /** How long the gateway waits for a new order's payment. */
  settlementMs: number;
  proofOutcome: ProofOutcome;
  proofReasons: string[];
}

export const DEFAULT_BILLING: BillingSettings = { settlementMs: 30 * 60_000, proofOutcome: 'review', proofReasons: [] };

const QR_DISPLAY_CAP_MS = 60_000;

/** A new order of `user` for the package, as the creation call makes it. */
export function newOrder(state: GatewayState, user: User, pkg: Record<string, unknown>, body: Record<string, unknown>): Order {
  const now = Date.now();
  const settlesAt = now + state.billing.settlementMs;
  const id = String(pkg.id);
  return {
    id: state.nextId('order'),
    user_id: user.id,
    package_id: pkg.id,
    provider: body.provider,
    status: 'pending_payment',
    review_status: null,
    review_reason: null,
    amount_cents: pkg.price_cents,
    credits: pkg.call_credits,
    qr_image_url: `/assets/payments/qr-codes/${id.replaceAll('_', '-')}.jpg`,
    expires_at: new Date(settlesAt).toISOString(),
    payment_expired: false,
    settles_at_ms: settlesAt,
    created_at: new Date(now).toISOString(),
    paid_at: null,
    confirmation_mode: body.confirmation_mode ?? 'proof',
    confirmation_status: 'waiting_payment',
  };
}

/** A stored order with the fields a test leaves out filled in. */
export function seededOrder(state: GatewayState, user: User, fields: Record<string, unknown>): Order {
  const pkg = state.packages.find((p) => p.id === (fields.package_id ?? 'standard_3000')) ?? state.packages[0];
  const order = newOrder(state, user, pkg, { provider: 'manual_wechat_qr', confirmation_mode: 'proof' });
  Object.assign(order, fields, { user_id: user.id });
  if (typeof fields.expires_at === 'string' && fields.settles_at_ms === undefined) order.settles_at_ms = Date.parse(fields.expires_at);
  return order;
}

/** The wire form of an order; the remaining times count down from now. */
export function orderAnswer(order: Order, now = Date.now()): Record<string, unknown> {
  const { user_id: _user, settles_at_ms: settlesAt, proof_image: _proof, deferred: _deferred, ...wire } = order;
  if (typeof settlesAt !== 'number') return wire;
  const settlement = Math.max(0, settlesAt - now);
  const pending = order.status === 'pending_payment';
  return {
    ...wire,
    settlement_remaining_ms: pending ? settlement : 0,
    qr_display_remaining_ms: pending ? Math.max(0, Math.min(QR_DISPLAY_CAP_MS, settlement - 1_000)) : 0,
  };
}

/** The creation answer: the settlement time only; the client works out the QR time itself. */
export function creationAnswer(order: Order): Record<string, unknown> {
  const { qr_display_remaining_ms: _qr, review_reason: _reason, ...wire } = orderAnswer(order);
  return wire;
}

function credit(state: GatewayState, order: Order) {
  const user = [...state.users.values()].find((u) => u.id === order.user_id);
  if (!user) return;
  const calls = Number(order.credits) || 0;
  user.usage.monthly_remaining_calls = (Number(user.usage.monthly_remaining_calls) || 0) + calls;
  user.usage.purchased_credit_calls = (Number(user.usage.purchased_credit_calls) || 0) + calls;
  user.usage.monthly_total_available_calls = (Number(user.usage.monthly_total_available_calls) || 0) + calls;
  // An account that keeps its calls as grants gets the purchase as one, so its grants still add up
  // to the remaining calls that every page header shows.
  if (user.grants.length > 0) {
    const pkg = state.packages.find((p) => p.id === order.package_id);
    const days = Number(pkg?.valid_days) || 90;
    const now = Date.now();
    user.grants.push({
      id: `grant-${order.id}`,
      source_type: 'purchase',
      source_id: order.id,
      amount_calls: calls,
      remaining_calls: calls,
      expires_at: new Date(now + days * 86_400_000).toISOString(),
      created_at: new Date(now).toISOString(),
    });
  }
}

/** Moves `order` into a scenario's state; paid orders credit the user. */
export function applyScenario(state: GatewayState, order: Order, scenario: OrderScenario): void {
  const now = new Date().toISOString();
  switch (scenario) {
    case 'paid':
      if (order.status !== 'paid') credit(state, order);
      Object.assign(order, { status: 'paid', paid_at: now, confirmation_status: 'matched' });
      return;
    case 'reupload_required':
      Object.assign(order, { status: 'reupload_required' });
      return;
    case 'expired':
      Object.assign(order, { status: 'expired', payment_expired: true, settles_at_ms: Date.now() });
      return;
    case 'historical_match':
      Object.assign(order, { status: 'historical_payment_matched' });
      return;
    case 'refunded':
      Object.assign(order, { status: 'refunded' });
      return;
  }
}

/** Judges a proof as the billing settings say and returns the proof result. */
export function judgeProof(state: GatewayState, order: Order, image: unknown): Record<string, unknown> {
  order.proof_image = typeof image === 'string' ? image.slice(0, 64) : null;
  const { proofOutcome, proofReasons } = state.billing;
  if (proofOutcome === 'paid') {
    applyScenario(state, order, 'paid');
    return { order_id: order.id, status: 'paid', review_status: 'approved', decision: 'approve', reasons: [] };
  }
  if (proofOutcome === 'reject') {
    applyScenario(state, order, 'reupload_required');
    return { order_id: order.id, status: 'reupload_required', review_status: 'rejected', decision: 'reject', reasons: proofReasons };
  }
  Object.assign(order, { status: 'confirming', review_status: 'pending' });
  return { order_id: order.id, status: 'confirming', review_status: 'pending', decision: 'review', reasons: [] };
}
