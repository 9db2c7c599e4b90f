// The referral page's figures and invite records.
import type { ReferralInfo, ReferralRecord } from '../../api';

const count = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

const given = (value: unknown): boolean => value !== undefined && value !== null && Number.isFinite(Number(value));

export interface ReferralFigures {
  invited: number;
  earned: number;
  recharge: number;
}

/** The three figures: the gateway's totals where it sent them, else sums over the records. */
export function referralFigures(info: ReferralInfo): ReferralFigures {
  const records = info.records ?? [];
  const recharge = records.reduce((sum, r) => sum + count(r.rechargeRewardCalls), 0);
  const earnedFromRecords = records.reduce(
    (sum, r) => sum + count(r.signupRewardCalls) + count(r.activeRewardCalls) + count(r.rechargeRewardCalls),
    0,
  );
  return {
    invited: given(info.invitedCount) ? count(info.invitedCount) : records.length,
    earned: given(info.earnedBonusCalls) ? count(info.earnedBonusCalls) : earnedFromRecords,
    recharge,
  };
}

export function statusLabel(record: ReferralRecord): string {
  switch (record.status) {
    case 'granted':
      return '已到账';
    case 'pending_review':
      return '审核中';
    case 'denied':
      return '未达成条件';
  }
  if (record.status === 'completed_waiting' || count(record.signupRewardCalls) > 0) return '已到账';
  return '暂无奖励';
}

export interface RecordRow {
  account: string;
  signup: number;
  recharge: number;
  /** Earlier activity rewards, shown beside the recharge reward when above 0. */
  active: number;
  invitedAt: string;
  status: string;
  live: boolean;
}

export const recordRow = (record: ReferralRecord): RecordRow => ({
  account: typeof record.account === 'string' ? record.account : String(record.account ?? ''),
  signup: count(record.signupRewardCalls),
  recharge: count(record.rechargeRewardCalls),
  active: count(record.activeRewardCalls),
  invitedAt: typeof record.invitedAt === 'string' ? record.invitedAt : '',
  status: statusLabel(record),
  live: record.status === 'granted',
});
