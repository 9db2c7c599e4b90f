// What the orders list offers for a row: continue, delete, or contact support.
import type { PaymentOrder } from '../../api';
import { formatPrice } from '../../shared';
import { expiresAtMs, isReceiptAutoPending } from './orderLabel';

/** A receipt-checked order stays until five minutes after its expiry: a late payment may still land. */
export const DELETE_GRACE_MS = 5 * 60_000;

export function canContinue(order: PaymentOrder, now: number): boolean {
  if (order.reviewStatus === 'suspended') return false;
  if (order.status === 'reupload_required' || isReceiptAutoPending(order)) return true;
  return order.status === 'pending_payment' && expiresAtMs(order) > now;
}

export function continueText(order: PaymentOrder): string {
  if (order.status === 'reupload_required') return '重新上传';
  return order.confirmationMode === 'receipt_auto' ? '查看进度' : '继续支付';
}

/**
 * Whether the row may be deleted. A receipt-checked pending order without a readable expiry is
 * kept, since nothing says its grace has run out.
 */
export function canDelete(order: PaymentOrder, now: number): boolean {
  if (order.status === 'confirming' && order.reviewStatus !== 'suspended') return false;
  if (!isReceiptAutoPending(order)) return true;
  const expires = expiresAtMs(order);
  return Number.isFinite(expires) && expires + DELETE_GRACE_MS <= now;
}

/** The problem text for support about an order. */
export const contactProblem = (id: string, name: string, amountCents: number): string =>
  `订单号：${id}\n套餐：${name}\n金额：${formatPrice(amountCents)}\n问题：`;
