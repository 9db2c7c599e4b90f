import { describe, expect, it } from 'vitest';
import type { ReferralInfo } from '../../api';
import { inviteLink, inviteText } from './invite';
import { recordRow, referralFigures, statusLabel } from './records';

const info = (over: Partial<ReferralInfo>): ReferralInfo => ({ inviteeTask: null, lifetimeBonusCapCalls: 2000, ...over });

describe('invite', () => {
  it('uses the gateway link, else the web site invite address with the code encoded', () => {
    expect(inviteLink('https://x.example/r/1', 'GPT1')).toBe('https://x.example/r/1');
    expect(inviteLink('', 'A B/1')).toBe('https://oxtaven.com/invite/A%20B%2F1');
    expect(inviteLink(undefined, undefined)).toBe('https://oxtaven.com/invite/');
  });

  it('writes the text in the interface language with the code and, on its own line, the link', () => {
    expect(inviteText('zh-CN', 'GPT1', 'L')).toBe('我在用 Oxtaven，邀请你一起来体验。打开链接即可下载，注册时填写我的邀请码：GPT1\nL');
    expect(inviteText('zh-TW', 'GPT1', 'L')).toBe('我在用 Oxtaven，邀請你一起來體驗。打開連結即可下載，註冊時填寫我的邀請碼：GPT1\nL');
    expect(inviteText('en', 'GPT1', 'L')).toBe(
      "I'm using Oxtaven and would love for you to try it too. Open the link to download it, and enter my invite code when you sign up: GPT1\nL",
    );
    expect(inviteText('ja', 'GPT1', 'L')).toBe('Oxtaven を使っています。ぜひ一緒に使ってみてください。リンクからダウンロードでき、登録時に招待コードを入力してください：GPT1\nL');
    expect(inviteText('ko', 'GPT1', 'L')).toBe('Oxtaven을 사용하고 있어요. 함께 써 보세요. 링크를 열면 다운로드할 수 있고, 가입할 때 제 초대 코드를 입력해 주세요: GPT1\nL');
  });
});

describe('referral figures and records', () => {
  const records = [
    { account: 'a@x', signupRewardCalls: 200, activeRewardCalls: 50, rechargeRewardCalls: 30, status: 'granted' },
    { account: 'b@x', signupRewardCalls: 0, activeRewardCalls: 0, rechargeRewardCalls: 0, status: 'pending_review' },
  ];

  it('takes the gateway totals, else sums the records', () => {
    expect(referralFigures(info({ records }))).toEqual({ invited: 2, earned: 280, recharge: 30 });
    expect(referralFigures(info({ records, invitedCount: 9, earnedBonusCalls: 1000 }))).toEqual({ invited: 9, earned: 1000, recharge: 30 });
    expect(referralFigures(info({}))).toEqual({ invited: 0, earned: 0, recharge: 0 });
  });

  it.each([
    [{ status: 'granted', rechargeRewardCalls: 0 }, '已到账'],
    [{ status: 'pending_review', signupRewardCalls: 200, rechargeRewardCalls: 0 }, '审核中'],
    [{ status: 'denied', signupRewardCalls: 200, rechargeRewardCalls: 0 }, '未达成条件'],
    [{ status: 'completed_waiting', rechargeRewardCalls: 0 }, '已到账'],
    [{ status: 'other', signupRewardCalls: 200, rechargeRewardCalls: 0 }, '已到账'],
    [{ status: 'other', signupRewardCalls: 0, rechargeRewardCalls: 0 }, '暂无奖励'],
  ])('%j is labelled %s', (record, label) => expect(statusLabel(record)).toBe(label));

  it('marks only granted records as live', () => {
    expect(recordRow(records[0])).toMatchObject({ account: 'a@x', signup: 200, recharge: 30, active: 50, status: '已到账', live: true });
    expect(recordRow({ status: 'completed_waiting', rechargeRewardCalls: 0 })).toMatchObject({ status: '已到账', live: false });
  });
});
