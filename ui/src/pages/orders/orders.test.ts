import { describe, expect, it, vi } from 'vitest';
import type { PaymentOrder } from '../../api';
import { copyText } from './copyText';
import { orderLabel } from './orderLabel';
import { canContinue, canDelete, contactProblem, continueText } from './orderRules';

const NOW = Date.parse('2026-05-01T10:00:00Z');
const minutes = (n: number) => new Date(NOW + n * 60_000).toISOString();
const auto = (over: Partial<PaymentOrder> = {}): PaymentOrder => ({
  id: 'o1',
  status: 'pending_payment',
  confirmationMode: 'receipt_auto',
  confirmationStatus: 'waiting_payment',
  expiresAt: minutes(10),
  ...over,
});
const proof = (over: Partial<PaymentOrder> = {}): PaymentOrder => auto({ confirmationMode: 'proof', ...over });

describe('order labels', () => {
  it('follows the rules in order, the first that matches deciding', () => {
    const cases: [PaymentOrder, string, string, string | undefined][] = [
      [proof({ status: 'cancelled', reviewStatus: 'frozen' }), '已取消', 'muted', '额度已收回，如有疑问请联系客服'],
      [proof({ status: 'cancelled', reviewReason: '重复付款已撤销' }), '已取消', 'muted', '重复付款已撤销'],
      [auto({ status: 'paid', reviewStatus: 'frozen' }), '已冻结', 'warn', '正在核实，额度暂时冻结'],
      [proof({ status: 'confirming', reviewStatus: 'suspended', reviewReason: '截图不清晰' }), '审核未通过', 'warn', '截图不清晰'],
      [auto({ status: 'confirming', reviewStatus: 'suspended' }), '审核未通过', 'warn', '请联系客服处理'],
      [auto({ confirmationStatus: 'manual_review', paymentExpired: true }), '待人工核对', 'warn', '检测到时间或金额冲突，后台正在核对'],
      [auto({ confirmationStatus: 'observing' }), '收款线索已记录', 'pending', '后台正在核对收款记录'],
      [auto({ paymentExpired: true }), '已超时', 'muted', '如果已在时限内付款，系统仍会等待迟到的检测结果，请勿重复付款'],
      [auto({ expiresAt: minutes(-60) }), '待支付', 'pending', undefined],
      [auto({ status: 'paid' }), '已到账', 'ok', undefined],
      [proof({ status: 'confirming' }), '确认中', 'pending', '正在确认付款信息'],
      [proof({ status: 'reupload_required' }), '需重新上传', 'warn', '请重新上传完整的微信账单详情截图'],
      [proof({ status: 'historical_payment_matched' }), '已匹配到之前的付款', 'muted', undefined],
      [auto({ status: 'refunded' }), '已退款', 'muted', undefined],
      [auto({ status: 'expired' }), '已过期', 'muted', undefined],
      [proof({ expiresAt: minutes(-1) }), '未支付', 'muted', undefined],
      [proof({ status: 'toString', expiresAt: minutes(-1) }), '未支付', 'muted', undefined],
      [proof(), '待支付', 'pending', '完成付款后上传账单截图'],
      [proof({ expiresAt: undefined }), '待支付', 'pending', '完成付款后上传账单截图'],
    ];
    for (const [order, label, tone, note] of cases) {
      expect(orderLabel(order, NOW), JSON.stringify(order)).toEqual(note === undefined ? { label, tone } : { label, tone, note });
    }
  });
});

describe('what a row offers', () => {
  it('continues unsuspended orders that wait for a payment or another picture', () => {
    const cases: [PaymentOrder, boolean, string][] = [
      [proof({ status: 'reupload_required', expiresAt: minutes(-100) }), true, '重新上传'],
      [auto({ status: 'reupload_required' }), true, '重新上传'],
      [auto({ expiresAt: minutes(-100) }), true, '查看进度'],
      [proof(), true, '继续支付'],
      [proof({ expiresAt: minutes(-1) }), false, '继续支付'],
      [proof({ status: 'confirming' }), false, '继续支付'],
      [auto({ reviewStatus: 'suspended' }), false, '查看进度'],
      [proof({ status: 'reupload_required', reviewStatus: 'suspended' }), false, '重新上传'],
      [auto({ status: 'paid' }), false, '查看进度'],
    ];
    for (const [order, continuable, text] of cases) {
      expect(canContinue(order, NOW), JSON.stringify(order)).toBe(continuable);
      expect(continueText(order)).toBe(text);
    }
  });

  it('keeps confirming orders unless suspended, and automatic pending ones until five minutes past expiry', () => {
    const cases: [PaymentOrder, boolean][] = [
      [auto({ expiresAt: minutes(-4) }), false],
      [auto({ expiresAt: minutes(-6) }), true],
      [auto({ expiresAt: minutes(-5) }), true],
      [auto({ expiresAt: 'unknown' }), false],
      [proof(), true],
      [proof({ status: 'confirming' }), false],
      [proof({ status: 'confirming', reviewStatus: 'suspended' }), true],
      [auto({ status: 'paid' }), true],
      [auto({ status: 'expired', expiresAt: minutes(-1) }), true],
    ];
    for (const [order, deletable] of cases) expect(canDelete(order, NOW), JSON.stringify(order)).toBe(deletable);
  });

  it('writes the support problem of an order', () => {
    expect(contactProblem('o9', '标准包', 1990)).toBe('订单号：o9\n套餐：标准包\n金额：¥19.90\n问题：');
  });
});

describe('copying an order number', () => {
  /** A document with just what the copy needs; `execCommand` answers as given. */
  function fakeDocument(clipboard: Partial<Clipboard> | undefined, copies: boolean | 'throws') {
    const field = { value: '', readOnly: false, style: {}, setAttribute: vi.fn(), select: vi.fn(), setSelectionRange: vi.fn(), remove: vi.fn() };
    const doc = {
      defaultView: { navigator: { clipboard } },
      createElement: vi.fn(() => field),
      body: { appendChild: vi.fn() },
      execCommand: vi.fn(() => {
        if (copies === 'throws') throw new Error('denied');
        return copies;
      }),
    };
    return { doc: doc as unknown as Document, field };
  }

  it('uses the clipboard, falls back to the copy command, and reports what happened', async () => {
    const writes: string[] = [];
    const ok = fakeDocument({ writeText: async (text: string) => void writes.push(text) }, false);
    expect(await copyText('o1', ok.doc)).toBe(true);
    expect(writes).toEqual(['o1']);
    expect(ok.doc.execCommand).not.toHaveBeenCalled();

    const refused = fakeDocument({ writeText: () => Promise.reject(new Error('no permission')) }, true);
    expect(await copyText('o2', refused.doc)).toBe(true);
    expect(refused.field.value).toBe('o2');
    expect(refused.field.readOnly).toBe(true);
    expect(refused.field.select).toHaveBeenCalled();
    expect(refused.field.remove).toHaveBeenCalled();

    for (const copies of [false, 'throws'] as const) {
      const missing = fakeDocument(undefined, copies);
      expect(await copyText('o3', missing.doc)).toBe(false);
      expect(missing.field.remove).toHaveBeenCalled();
    }
  });
});
