// The account records: the session, the account state with its usage, quota, credit grants and
// referral info, turned from the gateway's snake_case into the interface's camelCase. Only the
// gateway client's records modules know the wire names.

import type { DeviceSession } from '../native/commands';
import { asObject, copy, requiredList, requiredObject, type Wire } from './wire';

// Session

/** The display form of a device token: its ends only, or "••••" when it is too short to hide. */
export function displayToken(token: string): string {
  const trimmed = token.trim();
  if (trimmed.length < 12) return '••••';
  return `${trimmed.slice(0, 6)}...${trimmed.slice(-4)}`;
}

export function mapSession(body: Wire, identifier: string): DeviceSession {
  const deviceToken = typeof body.device_token === 'string' ? body.device_token : '';
  return {
    userId: body.user_id as string,
    deviceId: body.device_id as string,
    deviceToken,
    displayToken: displayToken(deviceToken),
    accountEmail: identifier.trim(),
  };
}

// Account state

export interface Usage {
  todayTokens: number;
  monthTokens: number;
  monthlyFreeCalls: number;
  monthlyUsedCalls: number;
  monthlyRemainingCalls: number;
  referralBonusCalls: number;
  purchasedCreditCalls: number;
  monthlyTotalAvailableCalls: number;
  billableCalls: number;
  estimatedOverageCents: number;
  overagePriceCentsPerCall: number;
  overageEnabled: boolean;
  remainingQuotaPercent: number;
  lastError: string | null;
}

const USAGE_NUMBERS: ReadonlyArray<readonly [keyof Usage, string]> = [
  ['todayTokens', 'today_tokens'],
  ['monthTokens', 'month_tokens'],
  ['monthlyFreeCalls', 'monthly_free_calls'],
  ['monthlyUsedCalls', 'monthly_used_calls'],
  ['monthlyRemainingCalls', 'monthly_remaining_calls'],
  ['referralBonusCalls', 'referral_bonus_calls'],
  ['purchasedCreditCalls', 'purchased_credit_calls'],
  ['monthlyTotalAvailableCalls', 'monthly_total_available_calls'],
  ['billableCalls', 'billable_calls'],
  ['estimatedOverageCents', 'estimated_overage_cents'],
  ['overagePriceCentsPerCall', 'overage_price_cents_per_call'],
  ['remainingQuotaPercent', 'remaining_quota_percent'],
];

const toNumber = (value: unknown): number => {
  const n = Number(value ?? 0);
  return Number.isFinite(n) ? n : 0;
};

export function mapUsage(wire: Wire): Usage {
  const usage: Record<string, unknown> = {};
  for (const [field, key] of USAGE_NUMBERS) usage[field] = toNumber(wire[key]);
  usage.overageEnabled = Boolean(wire.overage_enabled);
  usage.lastError = typeof wire.last_error === 'string' ? wire.last_error : null;
  return usage as unknown as Usage;
}

export interface QuotaDetails {
  weekUsedCalls?: number;
  weekDailyCalls: unknown[];
  monthUsedCalls?: number;
  monthDailyCalls?: unknown[];
  yearUsedCalls?: number;
  yearMonthlyCalls?: unknown[];
}

export function mapQuota(wire: Wire): QuotaDetails {
  const quota: QuotaDetails = {
    ...copy<QuotaDetails>(wire, [['weekUsedCalls', 'week_used_calls']]),
    weekDailyCalls: requiredList(wire, 'week_daily_calls', 'quota.week_daily_calls').slice(0, 7),
  };
  if (Array.isArray(wire.month_daily_calls) && typeof wire.month_used_calls === 'number') {
    quota.monthUsedCalls = wire.month_used_calls;
    quota.monthDailyCalls = wire.month_daily_calls.slice(0, 31);
  }
  if (Array.isArray(wire.year_monthly_calls) && typeof wire.year_used_calls === 'number') {
    quota.yearUsedCalls = wire.year_used_calls;
    quota.yearMonthlyCalls = wire.year_monthly_calls.slice(0, 12);
  }
  return quota;
}

export interface CreditGrant {
  id?: unknown;
  sourceType?: unknown;
  sourceId?: unknown;
  amountCalls?: unknown;
  remainingCalls?: unknown;
  expiresAt?: unknown;
  createdAt?: unknown;
}

export const mapCreditGrant = (wire: unknown): CreditGrant =>
  copy<CreditGrant>(asObject(wire), [
    ['id', 'id'],
    ['sourceType', 'source_type'],
    ['sourceId', 'source_id'],
    ['amountCalls', 'amount_calls'],
    ['remainingCalls', 'remaining_calls'],
    ['expiresAt', 'expires_at'],
    ['createdAt', 'created_at'],
  ]);

export interface InviteeTask {
  status?: unknown;
  deadlineAt?: unknown;
  settlesAt?: unknown;
  completedCallsInWindow?: unknown;
  requiredCalls?: unknown;
  windowHours?: unknown;
  rewardCalls?: unknown;
}

export interface ReferralRecord {
  account?: unknown;
  signupRewardCalls?: unknown;
  activeRewardCalls?: unknown;
  rechargeRewardCalls: unknown;
  invitedAt?: unknown;
  status?: unknown;
}

export interface ReferralInfo {
  referralCode?: unknown;
  referralLink?: unknown;
  invitedByUserId?: unknown;
  inviteeTask: InviteeTask | null;
  lifetimeBonusCapCalls: unknown;
  rewardsUnlimited?: unknown;
  invitedCount?: unknown;
  earnedBonusCalls?: unknown;
  records?: ReferralRecord[];
}

export function mapReferral(wire: Wire): ReferralInfo {
  const referral: ReferralInfo = {
    ...copy<ReferralInfo>(wire, [
      ['referralCode', 'referral_code'],
      ['referralLink', 'referral_link'],
      ['invitedByUserId', 'invited_by_user_id'],
      ['rewardsUnlimited', 'rewards_unlimited'],
      ['invitedCount', 'invited_count'],
      ['earnedBonusCalls', 'earned_bonus_calls'],
    ]),
    inviteeTask:
      wire.invitee_task === undefined
        ? null
        : copy<InviteeTask>(asObject(wire.invitee_task), [
            ['status', 'status'],
            ['deadlineAt', 'deadline_at'],
            ['settlesAt', 'settles_at'],
            ['completedCallsInWindow', 'completed_calls_in_window'],
            ['requiredCalls', 'required_calls'],
            ['windowHours', 'window_hours'],
            ['rewardCalls', 'reward_calls'],
          ]),
    lifetimeBonusCapCalls: wire.lifetime_bonus_cap_calls ?? wire.monthly_bonus_cap_calls ?? 2000,
  };
  if (wire.records !== undefined) {
    referral.records = (Array.isArray(wire.records) ? wire.records : []).map((entry) => {
      const record = asObject(entry);
      return {
        ...copy<ReferralRecord>(record, [
          ['account', 'account'],
          ['signupRewardCalls', 'signup_reward_calls'],
          ['activeRewardCalls', 'active_reward_calls'],
          ['invitedAt', 'invited_at'],
          ['status', 'status'],
        ]),
        rechargeRewardCalls: record.recharge_reward_calls ?? 0,
      };
    });
  }
  return referral;
}

export interface AccountState {
  accountEmail?: string;
  usage: Usage;
  quotaDetails: QuotaDetails;
  creditGrants: CreditGrant[];
  referralInfo: ReferralInfo;
}

export function mapAccountState(body: Wire): AccountState {
  const usage = requiredObject(body, 'usage');
  const quota = requiredObject(body, 'quota');
  const credits = requiredObject(body, 'credits');
  const referral = requiredObject(body, 'referral');
  const state: AccountState = {
    usage: mapUsage(usage),
    quotaDetails: mapQuota(quota),
    creditGrants: requiredList(credits, 'data', 'credits.data').map(mapCreditGrant),
    referralInfo: mapReferral(referral),
  };
  const email = typeof body.account_email === 'string' ? body.account_email.trim() : '';
  if (email) state.accountEmail = email;
  return state;
}
