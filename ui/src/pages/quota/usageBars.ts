// The usage card's periods and bars: which periods the card offers, each period's total, and one
// bar per day or month with its label, height and marks.
import type { QuotaDetails } from '../../api';

export type Period = 'week' | 'month' | 'year';

export const PERIOD_TABS: readonly (readonly [Period, string])[] = [
  ['week', '本周'],
  ['month', '本月'],
  ['year', '本年'],
];

const WEEKDAYS = ['周一', '周二', '周三', '周四', '周五', '周六', '周日'];

/** A series value as a count: missing, unreadable or negative values count as 0. */
const callsAt = (series: readonly unknown[] | undefined, index: number): number => {
  const n = Number(series?.[index]);
  return Number.isFinite(n) && n > 0 ? n : 0;
};

/** The month and year switch shows only when both of those series came. */
export const hasPeriodSwitch = (quota: QuotaDetails): boolean =>
  Array.isArray(quota.monthDailyCalls) && Array.isArray(quota.yearMonthlyCalls);

export function periodTitle(period: Period, now: Date): string {
  if (period === 'week') return '本周使用';
  if (period === 'month') return '本月使用';
  return `${now.getFullYear()} 年使用`;
}

const numberOr0 = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

export function periodTotal(period: Period, quota: QuotaDetails): number {
  if (period === 'month') return numberOr0(quota.monthUsedCalls);
  if (period === 'year') return numberOr0(quota.yearUsedCalls);
  let sum = 0;
  for (let i = 0; i < 7; i += 1) sum += callsAt(quota.weekDailyCalls, i);
  return sum;
}

export interface Bar {
  key: string;
  /** The label under the bar; empty when it stays quiet. */
  label: string;
  ariaLabel: string;
  value: number;
  height: number;
  today: boolean;
}

/** Bar heights in px: value / max × 120, at least 10 (4 for an empty bar). */
function withHeights(bars: Omit<Bar, 'height'>[]): Bar[] {
  const max = Math.max(1, ...bars.map((b) => b.value));
  return bars.map((b) => ({ ...b, height: Math.max(b.value === 0 ? 4 : 10, Math.round((b.value / max) * 120)) }));
}

export function periodBars(period: Period, quota: QuotaDetails, now: Date): Bar[] {
  if (period === 'week') {
    const today = (now.getDay() + 6) % 7;
    return withHeights(
      WEEKDAYS.map((day, i) => {
        const value = callsAt(quota.weekDailyCalls, i);
        return { key: day, label: day, ariaLabel: `${day}使用 ${value} 次`, value, today: i === today };
      }),
    );
  }
  const month = now.getMonth() + 1;
  if (period === 'month') {
    const days = new Date(now.getFullYear(), month, 0).getDate();
    const today = now.getDate();
    return withHeights(
      Array.from({ length: days }, (_, i) => {
        const day = i + 1;
        const value = callsAt(quota.monthDailyCalls, i);
        const labelled = day === today || ((day === 1 || day % 5 === 0) && Math.abs(day - today) > 1);
        return { key: String(day), label: labelled ? String(day) : '', ariaLabel: `${month}月${day}日使用 ${value} 次`, value, today: day === today };
      }),
    );
  }
  return withHeights(
    Array.from({ length: 12 }, (_, i) => {
      const value = callsAt(quota.yearMonthlyCalls, i);
      return { key: String(i + 1), label: `${i + 1}月`, ariaLabel: `${i + 1}月使用 ${value} 次`, value, today: i + 1 === month };
    }),
  );
}
