import type { CreditGrant, Usage } from '../api';

/** How much of the monthly allowance is left, in four steps. */
export type QuotaLevel = 'empty' | 'low' | 'moderate' | 'enough';

export function quotaLevel(remaining: number): QuotaLevel {
  if (!(remaining > 0)) return 'empty';
  if (remaining < 100) return 'low';
  if (remaining < 1000) return 'moderate';
  return 'enough';
}

/** The short label of a level, as the quota badge shows it. */
export const QUOTA_LABELS: Record<QuotaLevel, string> = {
  empty: '额度已用完',
  low: '额度不足',
  moderate: '额度尚可',
  enough: '额度充足',
};

/** The longer note under the home page's quota figure. */
export const QUOTA_NOTES: Record<QuotaLevel, string> = {
  empty: '额度已用完，请购买额度后继续使用',
  low: '额度不足，建议及时补充',
  moderate: '额度尚可，可畅聊大部分问题',
  enough: '额度充足，可畅聊大部分问题',
};

/** The low levels, where the reminder toast may show. */
export const isLowLevel = (level: QuotaLevel) => level === 'low' || level === 'empty';

export interface QuotaSummary {
  available: number;
  total: number;
  used: number;
  percent: number;
}

const num = (value: unknown): number => {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
};

/** A grant's expiry in ms, or NaN when it carries none that parses. */
const expiry = (grant: CreditGrant): number => (typeof grant.expiresAt === 'string' ? Date.parse(grant.expiresAt) : Number.NaN);

/** The grants with calls left that have not expired, in list order. */
export const activeGrants = (grants: readonly CreditGrant[], now: number = Date.now()): CreditGrant[] =>
  grants.filter((g) => expiry(g) > now && num(g.remainingCalls) > 0);

/** A grant's size: the larger of what it granted and what remains of it. */
export const grantSize = (grant: CreditGrant): number => Math.max(num(grant.amountCalls), num(grant.remainingCalls));

/** A grant's remaining calls as a number (0 when it carries none). */
export const grantRemaining = (grant: CreditGrant): number => num(grant.remainingCalls);

/**
 * What the quota page and the home tile show: the active grants when there are any, else the
 * monthly allowance. `now` is in ms since the epoch.
 */
export function quotaSummary(usage: Usage, grants: readonly CreditGrant[], now: number = Date.now()): QuotaSummary {
  const unexpired = grants.filter((g) => expiry(g) > now);
  const active = activeGrants(grants, now);
  let available: number;
  let total: number;
  let percent: number;
  if (active.length > 0) {
    available = active.reduce((sum, g) => sum + grantRemaining(g), 0);
    total = active.reduce((sum, g) => sum + grantSize(g), 0);
    percent = total === 0 ? 0 : Math.round((available / total) * 100);
  } else {
    available = usage.monthlyRemainingCalls;
    if (usage.monthlyTotalAvailableCalls > 0) total = usage.monthlyTotalAvailableCalls;
    else {
      total = unexpired.reduce((sum, g) => sum + num(g.amountCalls), 0);
      if (total === 0) total = usage.monthlyRemainingCalls + usage.monthlyUsedCalls;
    }
    percent = Math.min(100, Math.max(0, usage.remainingQuotaPercent));
  }
  return { available, total, used: Math.max(0, total - available), percent };
}
