// The label of a payment order: status text, tone and an optional note. The first rule that
// matches decides.
import type { PaymentOrder } from '../../api';
import { textOf } from '../../shared/packages';

export type OrderTone = 'ok' | 'pending' | 'warn' | 'muted';

export interface OrderLabel {
  label: string;
  tone: OrderTone;
  note?: string;
}

/** The order's expiry time in milliseconds since the epoch, or NaN when it has none. */
export const expiresAtMs = (order: PaymentOrder): number => (typeof order.expiresAt === 'string' ? Date.parse(order.expiresAt) : Number.NaN);

export const isReceiptAutoPending = (order: PaymentOrder) =>
  order.confirmationMode === 'receipt_auto' && order.status === 'pending_payment';

const FIXED = new Map<unknown, OrderLabel>(Object.entries({
  paid: { label: '已到账', tone: 'ok' },
  confirming: { label: '确认中', tone: 'pending', note: '正在确认付款信息' },
  reupload_required: { label: '需重新上传', tone: 'warn', note: '请重新上传完整的微信账单详情截图' },
  historical_payment_matched: { label: '已匹配到之前的付款', tone: 'muted' },
  refunded: { label: '已退款', tone: 'muted' },
  expired: { label: '已过期', tone: 'muted' },
} satisfies Record<string, OrderLabel>));

/** The label of `order` for a list drawn at `now` (milliseconds since the epoch). */
export function orderLabel(order: PaymentOrder, now: number): OrderLabel {
  const reason = textOf(order.reviewReason);
  if (order.status === 'cancelled') return { label: '已取消', tone: 'muted', note: reason || '额度已收回，如有疑问请联系客服' };
  if (order.reviewStatus === 'frozen') return { label: '已冻结', tone: 'warn', note: reason || '正在核实，额度暂时冻结' };
  if (order.reviewStatus === 'suspended') return { label: '审核未通过', tone: 'warn', note: reason || '请联系客服处理' };
  if (isReceiptAutoPending(order)) {
    if (order.confirmationStatus === 'manual_review') return { label: '待人工核对', tone: 'warn', note: '检测到时间或金额冲突，后台正在核对' };
    if (order.confirmationStatus === 'observing') return { label: '收款线索已记录', tone: 'pending', note: '后台正在核对收款记录' };
    if (order.paymentExpired === true) {
      return { label: '已超时', tone: 'muted', note: '如果已在时限内付款，系统仍会等待迟到的检测结果，请勿重复付款' };
    }
    return { label: '待支付', tone: 'pending' };
  }
  const fixed = FIXED.get(order.status);
  if (fixed) return { ...fixed };
  if (expiresAtMs(order) < now) return { label: '未支付', tone: 'muted' };
  return { label: '待支付', tone: 'pending', note: '完成付款后上传账单截图' };
}
