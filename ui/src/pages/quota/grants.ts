// What the quota page says about the credit grants: each grant's label, and the composition bar
// of the active grants with its spoken description.
import type { CreditGrant } from '../../api';
import { formatCount, grantRemaining, grantSize } from '../../shared';

const DAY_MS = 24 * 60 * 60 * 1000;

const amountOf = (grant: CreditGrant): number => {
  const n = Number(grant.amountCalls);
  return Number.isFinite(n) ? n : 0;
};

/** How long the grant was valid when it was made, in ms; NaN when either time is unreadable. */
function validity(grant: CreditGrant): number {
  const from = typeof grant.createdAt === 'string' ? Date.parse(grant.createdAt) : Number.NaN;
  const to = typeof grant.expiresAt === 'string' ? Date.parse(grant.expiresAt) : Number.NaN;
  return to - from;
}

/** The name a grant goes by: its source, else the package its size and validity point to. */
export function grantLabel(grant: CreditGrant): string {
  if (grant.sourceType === 'free_signup') return '注册赠送';
  if (grant.sourceType === 'referral') return '邀请奖励';
  const amount = amountOf(grant);
  if (amount >= 10_000) return '畅聊额度包';
  if (amount >= 3_000) return '标准额度包';
  if (amount === 1_000 && validity(grant) < 180 * DAY_MS) return '轻量额度包';
  return '灵活补充';
}

export interface Segment {
  key: string;
  label: string;
  remaining: number;
  size: number;
  /** Share of the whole bar, in percent. */
  width: number;
  /** How much of the segment is still available, in percent. */
  fill: number;
  colour: string;
}

/** One segment per active grant, in list order; a segment's colour class cycles through six. */
export function compositionSegments(grants: readonly CreditGrant[]): Segment[] {
  const whole = grants.reduce((sum, g) => sum + grantSize(g), 0);
  return grants.map((grant, index) => {
    const size = grantSize(grant);
    const remaining = grantRemaining(grant);
    return {
      key: typeof grant.id === 'string' || typeof grant.id === 'number' ? String(grant.id) : `grant-${index}`,
      label: grantLabel(grant),
      remaining,
      size,
      width: whole > 0 ? (size / whole) * 100 : 0,
      fill: size > 0 ? (remaining / size) * 100 : 0,
      colour: `is-grant-${index % 6}`,
    };
  });
}

/** The composition bar's aria-label. */
export function compositionLabel(segments: readonly Segment[], used: number): string {
  const parts = segments.map((s) => `${s.label} 剩余 ${formatCount(s.remaining)} 次，共 ${formatCount(s.size)} 次`);
  return `额度组成：${parts.join('；')}；已使用 ${formatCount(used)} 次`;
}
