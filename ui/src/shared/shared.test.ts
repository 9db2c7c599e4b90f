import { afterEach, describe, expect, it } from 'vitest';
import type { Usage } from '../api';
import { explainerPosition } from './CallUnitExplainer';
import { formatCount, formatDate, formatMoney, formatPrice, formatSpacedPrice, type DateStyle } from './format';
import { easeOutCubic, motionAllowed } from './motion';
import { QUOTA_LABELS, quotaLevel, quotaSummary } from './quota';
import { rovingTarget } from './rovingFocus';
import { scrollThumb } from './tableScroll';

const usage = (over: Partial<Usage> = {}): Usage => ({
  todayTokens: 0,
  monthTokens: 0,
  monthlyFreeCalls: 0,
  monthlyUsedCalls: 0,
  monthlyRemainingCalls: 0,
  referralBonusCalls: 0,
  purchasedCreditCalls: 0,
  monthlyTotalAvailableCalls: 0,
  billableCalls: 0,
  estimatedOverageCents: 0,
  overagePriceCentsPerCall: 0,
  overageEnabled: false,
  remainingQuotaPercent: 0,
  lastError: null,
  ...over,
});

describe('quota levels', () => {
  it('cuts at 1, 100 and 1000', () => {
    const cases: [number, string][] = [[-5, '额度已用完'], [0, '额度已用完'], [1, '额度不足'], [99, '额度不足'], [100, '额度尚可'], [999, '额度尚可'], [1000, '额度充足'], [Number.NaN, '额度已用完']];
    for (const [n, label] of cases) expect(QUOTA_LABELS[quotaLevel(n)], String(n)).toBe(label);
  });
});

describe('quota summary', () => {
  const now = Date.parse('2026-06-01T00:00:00Z');
  const future = '2026-07-01T00:00:00Z';
  const past = '2026-05-01T00:00:00Z';

  it('sums the active grants, counting a grant by the larger of its amount and what remains', () => {
    const grants = [
      { amountCalls: 1000, remainingCalls: 250, expiresAt: future },
      { amountCalls: 100, remainingCalls: 150, expiresAt: future },
      { amountCalls: 500, remainingCalls: 500, expiresAt: past },
      { amountCalls: 300, remainingCalls: 0, expiresAt: future },
    ];
    expect(quotaSummary(usage({ monthlyRemainingCalls: 9 }), grants, now)).toEqual({ available: 400, total: 1150, used: 750, percent: 35 });
  });

  it('falls back to the monthly total, then the unexpired grants, then remaining plus used', () => {
    const spent = [{ amountCalls: 800, remainingCalls: 0, expiresAt: future }, { amountCalls: 50, remainingCalls: 0, expiresAt: past }];
    expect(quotaSummary(usage({ monthlyRemainingCalls: 40, monthlyTotalAvailableCalls: 100, remainingQuotaPercent: 40 }), spent, now)).toEqual({ available: 40, total: 100, used: 60, percent: 40 });
    expect(quotaSummary(usage({ monthlyRemainingCalls: 40, remainingQuotaPercent: 140 }), spent, now)).toEqual({ available: 40, total: 800, used: 760, percent: 100 });
    expect(quotaSummary(usage({ monthlyRemainingCalls: 40, monthlyUsedCalls: 60, remainingQuotaPercent: -3 }), [], now)).toEqual({ available: 40, total: 100, used: 60, percent: 0 });
  });
});

describe('formats', () => {
  it('formats counts and money', () => {
    expect([formatCount(12345), formatCount(-3), formatCount(2.5), formatCount(1234567.4)]).toEqual(['12,345', '0', '3', '1,234,567']);
    expect([formatMoney(1990), formatMoney(5), formatMoney(0)]).toEqual(['19.90', '0.05', '0.00']);
  });

  it.each([
    [1990, '¥19.90'],
    [290, '¥2.90'],
    [5, '¥0.05'],
    [0, '¥0.00'],
    [123456, '¥1234.56'],
    [Number.NaN, '¥0.00'],
  ])('writes %s fen as the price %s in every language', (fen, price) => {
    expect(formatPrice(fen)).toBe(price);
    expect(formatSpacedPrice(fen)).toBe(price.replace('¥', '¥ '));
  });

  // One form per language: a day of one digit and one of two digits, with and without the time of
  // day, a day of another year, and the short form of a list for today and for the other days.
  // Simplified Chinese alone gives a list's days before today a form of their own, whatever the year.
  const now = new Date('2026-12-14T20:00:00');
  const days = ['2026-03-07T09:05:00', '2026-12-14T16:30:00', '2025-12-31T23:59:00'] as const;
  it.each([
    ['zh-CN', 'date', ['2026年3月7日', '2026年12月14日', '2025年12月31日']],
    ['zh-CN', 'dateTime', ['2026年3月7日 09:05', '2026年12月14日 16:30', '2025年12月31日 23:59']],
    ['zh-CN', 'short', ['2026/03/07', '16:30', '2025/12/31']],
    ['zh-TW', 'date', ['2026年3月7日', '2026年12月14日', '2025年12月31日']],
    ['zh-TW', 'dateTime', ['2026年3月7日 09:05', '2026年12月14日 16:30', '2025年12月31日 23:59']],
    ['zh-TW', 'short', ['2026年3月7日', '16:30', '2025年12月31日']],
    ['en', 'date', ['2026-3-7', '2026-12-14', '2025-12-31']],
    ['en', 'dateTime', ['2026-3-7 09:05', '2026-12-14 16:30', '2025-12-31 23:59']],
    ['en', 'short', ['2026-3-7', '16:30', '2025-12-31']],
    ['ja', 'date', ['2026年3月7日', '2026年12月14日', '2025年12月31日']],
    ['ja', 'dateTime', ['2026年3月7日 09:05', '2026年12月14日 16:30', '2025年12月31日 23:59']],
    ['ja', 'short', ['2026年3月7日', '16:30', '2025年12月31日']],
    ['ko', 'date', ['2026년 3월 7일', '2026년 12월 14일', '2025년 12월 31일']],
    ['ko', 'dateTime', ['2026년 3월 7일 09:05', '2026년 12월 14일 16:30', '2025년 12월 31일 23:59']],
    ['ko', 'short', ['2026년 3월 7일', '16:30', '2025년 12월 31일']],
  ] as const)('writes %s dates in the %s style as %j', (language, style, expected) => {
    expect(days.map((day) => formatDate(day, style, language, now))).toEqual(expected);
  });

  it('takes simplified Chinese by default and passes texts that are no date through', () => {
    expect(formatDate('2026-03-07T09:05:00', 'dateTime')).toBe('2026年3月7日 09:05');
    for (const style of ['date', 'dateTime', 'short'] as DateStyle[]) {
      for (const language of ['zh-CN', 'en', 'ko'] as const) expect(formatDate('不是日期', style, language)).toBe('不是日期');
    }
  });
});

describe('motion', () => {
  const g = globalThis as Record<string, unknown>;
  afterEach(() => {
    delete g.window;
    delete g.document;
  });
  const page = (reduce: boolean, mark?: string) => {
    g.window = { matchMedia: () => ({ matches: reduce }) };
    g.document = { documentElement: { dataset: mark ? { motion: mark } : {} } };
  };

  it('allows motion only with media queries, no system request and no reduce mark', () => {
    expect(motionAllowed()).toBe(false);
    page(false);
    expect(motionAllowed()).toBe(true);
    page(true);
    expect(motionAllowed()).toBe(false);
    page(false, 'reduce');
    expect(motionAllowed()).toBe(false);
  });

  it('eases out and stops at the end', () => {
    expect([easeOutCubic(0), easeOutCubic(0.5), easeOutCubic(1), easeOutCubic(3)]).toEqual([0, 0.875, 1, 1]);
  });
});

describe('placement and scrolling', () => {
  it('puts the explainer 8 px below its button, clamped to the window', () => {
    expect(explainerPosition({ left: 400, bottom: 100 }, 1200)).toEqual({ top: 108, left: 400 });
    expect(explainerPosition({ left: 4, bottom: 10 }, 1200)).toEqual({ top: 18, left: 16 });
    expect(explainerPosition({ left: 1000, bottom: 10 }, 1200)).toEqual({ top: 18, left: 844 });
  });

  it('draws the table scrollbar only when the rows overflow', () => {
    expect(scrollThumb(200, 201, 0).visible).toBe(false);
    expect(scrollThumb(8, 400, 0).visible).toBe(false);
    expect(scrollThumb(200, 400, 0)).toEqual({ visible: true, track: 192, length: 96, offset: 0 });
    expect(scrollThumb(200, 400, 200)).toEqual({ visible: true, track: 192, length: 96, offset: 96 });
    // A long list keeps a thumb of at least 28 px.
    expect(scrollThumb(108, 100_000, 0).length).toBe(28);
  });
});

describe('arrow keys in a group of tabs or radios', () => {
  it('steps and wraps with the arrows its row answers, jumps with Home and End, and leaves other keys', () => {
    const cases: [string, number, 'row' | 'all', number | null][] = [
      ['ArrowRight', 0, 'row', 1],
      ['ArrowRight', 2, 'row', 0],
      ['ArrowLeft', 0, 'row', 2],
      ['ArrowDown', 0, 'row', null],
      ['ArrowDown', 2, 'all', 0],
      ['ArrowUp', 0, 'all', 2],
      ['Home', 2, 'row', 0],
      ['End', 0, 'all', 2],
      ['Tab', 0, 'all', null],
      [' ', 0, 'all', null],
    ];
    for (const [key, from, keys, to] of cases) expect(rovingTarget(key, from, 3, keys), `${key} from ${from} (${keys})`).toBe(to);
    expect(rovingTarget('ArrowDown', 0, 0, 'all')).toBeNull();
  });
});
