import { describe, expect, it } from 'vitest';
import { compositionLabel, compositionSegments, grantLabel } from './grants';
import { hasPeriodSwitch, periodBars, periodTitle, periodTotal } from './usageBars';

describe('grant labels', () => {
  const made = '2026-01-01T00:00:00Z';
  const after = (days: number) => new Date(Date.parse(made) + days * 86_400_000).toISOString();
  it.each([
    [{ sourceType: 'free_signup', amountCalls: 20_000 }, '注册赠送'],
    [{ sourceType: 'referral', amountCalls: 3_000 }, '邀请奖励'],
    [{ sourceType: 'purchase', amountCalls: 10_000 }, '畅聊额度包'],
    [{ amountCalls: 3_000 }, '标准额度包'],
    [{ amountCalls: 1_000, createdAt: made, expiresAt: after(90) }, '轻量额度包'],
    [{ amountCalls: 1_000, createdAt: made, expiresAt: after(365) }, '灵活补充'],
    [{ amountCalls: 1_000 }, '灵活补充'],
    [{ amountCalls: 999, createdAt: made, expiresAt: after(30) }, '灵活补充'],
  ])('%j is %s', (grant, label) => expect(grantLabel(grant)).toBe(label));
});

describe('composition bar', () => {
  it('shares the bar by the larger of amount and remaining, fills by what remains, and says so', () => {
    const grants = [
      { id: 'a', sourceType: 'free_signup', amountCalls: 100, remainingCalls: 25 },
      { id: 'b', amountCalls: 3_000, remainingCalls: 3_000 },
      { id: 'c', sourceType: 'referral', amountCalls: 200, remainingCalls: 300 },
    ];
    const segments = compositionSegments(grants);
    expect(segments.map((s) => [s.size, s.width.toFixed(2), s.fill, s.colour])).toEqual([
      [100, '2.94', 25, 'is-grant-0'],
      [3_000, '88.24', 100, 'is-grant-1'],
      [300, '8.82', 100, 'is-grant-2'],
    ]);
    expect(compositionLabel(segments, 75)).toBe(
      '额度组成：注册赠送 剩余 25 次，共 100 次；标准额度包 剩余 3,000 次，共 3,000 次；邀请奖励 剩余 300 次，共 300 次；已使用 75 次',
    );
    expect(compositionSegments(Array.from({ length: 7 }, () => ({ amountCalls: 1, remainingCalls: 1 })))[6].colour).toBe('is-grant-0');
  });
});

describe('usage periods', () => {
  const full = { weekDailyCalls: [3, -2, 'x', 0, 120], monthUsedCalls: 77, monthDailyCalls: [], yearUsedCalls: 900, yearMonthlyCalls: [] };

  it('offers the switch only with both the month and the year series', () => {
    expect(hasPeriodSwitch(full)).toBe(true);
    expect(hasPeriodSwitch({ weekDailyCalls: [], monthUsedCalls: 1, monthDailyCalls: [] })).toBe(false);
  });

  it('totals each period and titles it', () => {
    const now = new Date(2026, 5, 15);
    expect([periodTotal('week', full), periodTotal('month', full), periodTotal('year', full)]).toEqual([123, 77, 900]);
    expect(periodTotal('month', { weekDailyCalls: [] })).toBe(0);
    expect([periodTitle('week', now), periodTitle('month', now), periodTitle('year', now)]).toEqual(['本周使用', '本月使用', '2026 年使用']);
  });

  it('draws a week of bars from Monday, marking today and the used days', () => {
    // 2026-06-17 is a Wednesday.
    const bars = periodBars('week', full, new Date(2026, 5, 17));
    expect(bars.map((b) => b.label)).toEqual(['周一', '周二', '周三', '周四', '周五', '周六', '周日']);
    expect(bars.map((b) => b.height)).toEqual([10, 4, 4, 4, 120, 4, 4]);
    expect(bars.filter((b) => b.today).map((b) => b.label)).toEqual(['周三']);
    expect(bars[0].ariaLabel).toBe('周一使用 3 次');
    expect(bars[1].ariaLabel).toBe('周二使用 0 次');
    // Sunday is the seventh day.
    expect(periodBars('week', full, new Date(2026, 5, 21))[6].today).toBe(true);
  });

  it('labels day 1, every fifth day and today in a month, keeping the days next to today quiet', () => {
    const labels = (day: number) => periodBars('month', full, new Date(2026, 5, day)).filter((b) => b.label).map((b) => Number(b.label));
    expect(labels(15)).toEqual([1, 5, 10, 15, 20, 25, 30]);
    expect(labels(6)).toEqual([1, 6, 10, 15, 20, 25, 30]);
    expect(labels(4)).toEqual([1, 4, 10, 15, 20, 25, 30]);
    expect(periodBars('month', full, new Date(2026, 1, 3))).toHaveLength(28);
    expect(periodBars('month', { ...full, monthDailyCalls: [0, 5] }, new Date(2026, 5, 2))[1].ariaLabel).toBe('6月2日使用 5 次');
  });

  it('scales bars to the largest value and draws twelve months with the current one marked', () => {
    const bars = periodBars('year', { ...full, yearMonthlyCalls: [240, 60, 1, 0] }, new Date(2026, 2, 9));
    expect(bars.map((b) => b.height).slice(0, 5)).toEqual([120, 30, 10, 4, 4]);
    expect(bars.map((b) => b.label)).toEqual(['1月', '2月', '3月', '4月', '5月', '6月', '7月', '8月', '9月', '10月', '11月', '12月']);
    expect(bars.findIndex((b) => b.today)).toBe(2);
    expect(bars[0].ariaLabel).toBe('1月使用 240 次');
  });
});
