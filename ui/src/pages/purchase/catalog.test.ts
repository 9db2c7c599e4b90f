import { describe, expect, it } from 'vitest';
import type { BillingPackage, PaymentOrder } from '../../api';
import { FALLBACK_PACKAGE, orderPackage, packageDisplayName, packageTone } from '../../shared/packages';
import { billExamplePicture, initialPackage, ownPicture, packageSections, paymentQrPicture } from './catalog';
import { exceptionProblem, quotaBefore } from './results';

const pkg = (id: string, over: Partial<BillingPackage> = {}): BillingPackage => ({
  id,
  kind: 'credit_package',
  name: `server ${id}`,
  priceCents: 1990,
  callCredits: 3000,
  validDays: 90,
  ...over,
});
const order = (over: Partial<PaymentOrder> = {}): PaymentOrder => ({ confirmationMode: 'receipt_auto', confirmationStatus: 'waiting_payment', ...over });
const ORIGIN = 'http://127.0.0.1:4000';

describe('packages', () => {
  it('names three credit packages itself, every other package by the server, and tones by calls', () => {
    const names: [BillingPackage, string][] = [
      [pkg('starter_1000'), '轻量包'],
      [pkg('standard_3000'), '标准包'],
      [pkg('pro_10000'), '畅聊包'],
      [pkg('team_50000'), 'server team_50000'],
      [pkg('pro_10000', { kind: 'metered' }), 'server pro_10000'],
      [pkg('constructor'), 'server constructor'],
    ];
    for (const [p, name] of names) expect(packageDisplayName(p)).toBe(name);
    const tones: [unknown, string][] = [[10_000, 'violet'], [9_999, 'accent'], [3_000, 'accent'], [2_999, 'teal'], [undefined, 'teal']];
    for (const [calls, tone] of tones) expect(packageTone(calls), String(calls)).toBe(tone);
  });

  it('starts on the order’s package, else standard_3000, else the first; lists two kinds in server order', () => {
    const list = [pkg('starter_1000'), pkg('metered_100', { kind: 'metered' }), pkg('standard_3000'), pkg('gift', { kind: 'gift' })];
    expect(initialPackage(list, order({ packageId: 'starter_1000' }))?.id).toBe('starter_1000');
    expect(initialPackage(list, order({ packageId: 'gone' }))?.id).toBe('standard_3000');
    expect(initialPackage(list.slice(0, 2), null)?.id).toBe('starter_1000');
    expect(initialPackage([], null)).toBeUndefined();
    const { credit, metered } = packageSections(list);
    expect(credit.map((p) => p.id)).toEqual(['starter_1000', 'standard_3000']);
    expect(metered.map((p) => p.id)).toEqual(['metered_100']);
  });

  it('shows an order of an unlisted package by its own credits and amount, then one common fallback', () => {
    expect(orderPackage(undefined, order({ packageId: 'old_5000', credits: 5000, amountCents: 2990 }))).toEqual({
      id: 'old_5000',
      name: '5,000 次额度',
      calls: 5000,
      priceCents: 2990,
      validDays: 90,
    });
    expect(orderPackage(undefined, order())).toEqual({ id: '', name: FALLBACK_PACKAGE.name, calls: 3000, priceCents: 1990, validDays: 90 });
    expect(orderPackage(pkg('pro_10000', { callCredits: 10_000, priceCents: 4990, validDays: 180 }), order({ credits: 1 }))).toMatchObject({
      name: '畅聊包',
      calls: 10_000,
      priceCents: 4990,
      validDays: 180,
    });
  });
});

describe('payment pictures', () => {
  it('takes the package’s QR, else the order’s, else the standard one, an other host’s standing for its package’s own', () => {
    const own = '/payments/wechat-qr-pro-10000.jpg';
    const foreign = 'https://cdn.example.com/qr.jpg';
    const cases: [string, string | undefined, string | undefined, string][] = [
      ['x', own, '/assets/payments/qr-codes/metered-100.jpg', own],
      ['x', '', '/assets/payments/qr-codes/metered-100.jpg', '/assets/payments/qr-codes/metered-100.jpg'],
      ['x', undefined, undefined, '/payments/wechat-qr-standard-3000.jpg'],
      ['x', foreign, `${ORIGIN}/payments/x.jpg`, `${ORIGIN}/payments/x.jpg`],
      ['x', '//cdn.example.com/qr.jpg', 'javascript:alert(1)', '/payments/wechat-qr-starter-1000.jpg'],
      ['metered_500', foreign, `${ORIGIN}/payments/x.jpg`, '/payments/wechat-qr-metered-500.jpg'],
      ['x', '', foreign, '/payments/wechat-qr-starter-1000.jpg'],
    ];
    for (const [id, packageQr, orderQr, shown] of cases) {
      expect(paymentQrPicture(pkg(id, { manualWechatQrUrl: packageQr }), order({ packageId: 'starter_1000', qrImageUrl: orderQr }), ORIGIN)).toBe(shown);
    }
    expect(paymentQrPicture(pkg('x', { manualWechatQrUrl: foreign }), order({ packageId: 'gone_5000', qrImageUrl: foreign }), ORIGIN)).toBe('/payments/wechat-qr-standard-3000.jpg');
    expect(ownPicture('/a.png', 'null')).toBe(true);
    expect(ownPicture('oxtaven://localhost/a.png', 'null')).toBe(false);
  });

  it('picks the bill example of the package, else the order’s, among the seven known ids', () => {
    const cases: [BillingPackage | undefined, PaymentOrder | null, string][] = [
      [pkg('pro_10000'), order({ packageId: 'starter_1000' }), 'pro-10000'],
      [undefined, order({ packageId: 'metered_1000' }), 'metered-1000'],
      [undefined, order({ packageId: 'old_5000' }), 'standard-3000'],
      [undefined, null, 'standard-3000'],
      [pkg('../../etc'), null, 'standard-3000'],
    ];
    for (const [p, o, file] of cases) expect(billExamplePicture(p, o)).toBe(`/assets/payments/bill-examples/${file}.png`);
  });
});

describe('result figures', () => {
  it('takes the recorded quota before a purchase, else the current less the new calls', () => {
    expect(quotaBefore(120, 3120, 3000)).toBe(120);
    expect(quotaBefore(null, 3120, 3000)).toBe(120);
    expect(quotaBefore(null, 100, 3000)).toBe(0);
  });

  it('writes the help problem of an unconfirmed order', () => {
    expect(exceptionProblem('o7', '金额不一致')).toBe('订单暂未确认到账。\n订单号：o7\n问题说明：金额不一致');
    expect(exceptionProblem('', 'x')).toBe('订单暂未确认到账。\n订单号：暂无\n问题说明：x');
  });
});
