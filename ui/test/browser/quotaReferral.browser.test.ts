// The quota and referral pages against the fake gateway: figures, composition, usage bars, the
// refresh, the invite text and its copy, and the invite records.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { TestApp } from './harness';
import { browserPerFile, openPage, switchLanguage } from './signedIn';

const SHOTS = process.env.OXTAVEN_UI_SCREENSHOTS ?? path.resolve(import.meta.dirname, '../../test-results/screenshots');
const EMAIL = 'quota@example.com';

mkdirSync(SHOTS, { recursive: true });
const browser = browserPerFile();

// Waits a while for the element: a loaded machine can take seconds to draw a page.
const text = (locator: Locator) => locator.textContent({ timeout: 5000 }).catch(() => null);
const heading = (page: Page) => text(page.getByRole('heading', { level: 1 }));
const user = (a: TestApp) => a.gateway.state.findUser(EMAIL)!;
const days = (n: number) => new Date(Date.now() + n * 86_400_000).toISOString();
const stateReads = (a: TestApp) => a.gateway.requests.filter((r) => r.path === '/api/me/state').length;

const GRANTS = [
  { id: 'g1', source_type: 'free_signup', source_id: 's', amount_calls: 100, remaining_calls: 40, expires_at: days(20), created_at: days(-10) },
  { id: 'g2', source_type: 'purchase', source_id: 'o1', amount_calls: 3000, remaining_calls: 2960, expires_at: days(80), created_at: days(-10) },
  { id: 'g3', source_type: 'purchase', source_id: 'o0', amount_calls: 1000, remaining_calls: 900, expires_at: days(-1), created_at: days(-91) },
];

describe('quota page', () => {
  it('shows the available calls, their composition, the grants and the usage by period', async () => {
    const app = await browser.start(EMAIL, (a) => {
      const u = a.gateway.state.findUser(EMAIL)!;
      u.grants = GRANTS;
      u.quota = {
        week_used_calls: 10,
        week_daily_calls: [1, 2, 3, 4, 0, 0, 0],
        month_used_calls: 321,
        month_daily_calls: [5, 10],
        year_used_calls: 4567,
        year_monthly_calls: [100, 200],
      };
    });
    const { page } = app;
    await openPage(page, '我的额度');
    await expect.poll(() => heading(page)).toBe('我的额度');
    expect(await page.locator('.ox-quota-page .ox-quota-badge').count()).toBe(0);
    await expect.poll(() => text(page.locator('.ox-quota-hero-figure strong'))).toBe('3,000');
    expect(await text(page.locator('.ox-quota-hero-line'))).toBe('共 3,100 次 · 本期剩余 97%');
    expect(await page.getByRole('img', { name: /^额度组成/ }).getAttribute('aria-label')).toBe(
      '额度组成：注册赠送 剩余 40 次，共 100 次；标准额度包 剩余 2,960 次，共 3,000 次；已使用 100 次',
    );
    expect(await page.locator('.ox-composition-legend').innerText()).toMatch(/注册赠送\s*40\s*\/ 100\s*标准额度包\s*2,960\s*\/ 3,000\s*已使用 100/);
    const rows = page.locator('.ox-grant-row');
    expect(await rows.count()).toBe(2);
    expect(await rows.nth(1).innerText()).toMatch(/标准额度包\s+\d{4}年\d+月\d+日到期\s+剩余 2,960 次\s+共 3,000 次/);

    // The week first; the switch offers the month and the year with their totals.
    const bars = page.locator('.ox-usage-bar');
    expect(await text(page.locator('.ox-usage-card h2'))).toBe('本周使用');
    await expect.poll(() => text(page.locator('.ox-usage-figure strong'))).toBe('10');
    expect(await bars.count()).toBe(7);
    expect(await bars.first().getAttribute('aria-label')).toBe('周一使用 1 次');
    expect(await page.locator('.ox-usage-bar.is-today').count()).toBe(1);
    expect(await page.locator('.ox-usage-bar.is-used').count()).toBe(4);
    expect(await page.locator('.ox-usage-summary').innerText()).toMatch(/本月\s*321\s*次\s*本年\s*4,567\s*次/);
    await page.screenshot({ path: path.join(SHOTS, 'quota.png'), fullPage: true });

    const periods = page.getByRole('tablist', { name: '统计周期' });
    await periods.getByRole('tab', { name: '本月' }).click();
    const now = new Date();
    expect(await bars.count()).toBe(new Date(now.getFullYear(), now.getMonth() + 1, 0).getDate());
    expect(await bars.nth(1).getAttribute('aria-label')).toBe(`${now.getMonth() + 1}月2日使用 10 次`);
    await expect.poll(() => text(page.locator('.ox-usage-figure strong'))).toBe('321');
    await periods.getByRole('tab', { name: '本年' }).click();
    expect(await text(page.locator('.ox-usage-card h2'))).toBe(`${now.getFullYear()} 年使用`);
    expect(await bars.count()).toBe(12);
    expect(await page.locator('.ox-usage-bar.is-today .ox-usage-bar-label').innerText()).toBe(`${now.getMonth() + 1}月`);
    // The periods are tabs: Left goes back to the month and shows it.
    await page.keyboard.press('ArrowLeft');
    expect(await periods.getByRole('tab', { selected: true }).innerText()).toBe('本月');
    await expect.poll(() => text(page.locator('.ox-usage-figure strong'))).toBe('321');
  });

  it('refreshes once at a time, keeps the error until a refresh succeeds, and leads to referral and purchase', async () => {
    const app = await browser.start(EMAIL);
    const { page, gateway } = app;
    await openPage(page, '我的额度');
    await expect.poll(() => heading(page)).toBe('我的额度');
    expect(await page.getByRole('tablist', { name: '统计周期' }).count()).toBe(0);
    expect(await text(page.locator('.ox-quota-hero .ox-empty-note'))).toBe('暂无可用额度');
    expect(await text(page.locator('.ox-grant-card .ox-empty-note'))).toBe('暂无可用额度');

    const refresh = page.getByRole('button', { name: '刷新额度' });
    await fetch(`${gateway.origin}/__test/script`, { method: 'POST', body: JSON.stringify({ method: 'GET', path: '/api/me/state', status: 502, body: 'bad', delayMs: 3000 }) });
    const before = stateReads(app);
    await refresh.click();
    await refresh.click();
    await expect.poll(() => page.locator('.ox-quota-page .ox-spin').count()).toBe(1);
    await expect.poll(() => text(page.getByRole('alert'))).toBe('刷新失败，请检查网络后重试');
    expect(stateReads(app) - before).toBe(1);

    user(app).grants = [GRANTS[1]];
    await refresh.click();
    await expect.poll(() => text(page.locator('.ox-quota-hero-figure strong'))).toBe('2,960');
    expect(await page.getByRole('alert').count()).toBe(0);

    await page.getByRole('button', { name: '邀请好友赚额度' }).click();
    await expect.poll(() => heading(page)).toBe('邀请有礼');
    await openPage(page, '我的额度');
    await page.getByRole('button', { name: '购买额度', exact: true }).click();
    await expect.poll(() => heading(page)).toBe('购买额度包');
  });
});

describe('referral page', () => {
  const RECORDS = [
    { account: 'a***@x.com', signup_reward_calls: 200, active_reward_calls: 50, recharge_reward_calls: 30, invited_at: '2026-03-07T09:05:00', status: 'granted' },
    { account: 'b***@x.com', signup_reward_calls: 0, active_reward_calls: 0, invited_at: '2026-03-08T10:00:00', status: 'pending_review' },
    { account: 'c***@x.com', signup_reward_calls: 200, active_reward_calls: 0, recharge_reward_calls: 0, invited_at: '2026-03-09T11:00:00', status: 'completed_waiting' },
  ];

  it('shows the invite text with the code and link, copies it, and lists the figures and records', async () => {
    const app = await browser.start(EMAIL, (a) => {
      a.gateway.state.findUser(EMAIL)!.referral = { referral_code: 'GPT42', referral_link: 'https://example.invalid/r/42', records: RECORDS };
    });
    const { page, context } = app;
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await openPage(page, '邀请有礼');
    await expect.poll(() => heading(page)).toBe('邀请有礼');
    const invite = '我在用 Oxtaven，邀请你一起来体验。打开链接即可下载，注册时填写我的邀请码：GPT42\nhttps://example.invalid/r/42';
    expect(await page.getByRole('textbox', { name: '邀请文案' }).innerText()).toBe(invite);
    expect(await page.locator('.ox-referral-offer').innerText()).toMatch(/注册奖励\s*200\s*次\s*好友注册成功[\s\S]*充值奖励\s*10\s*%\s*好友每笔充值到账/);
    expect(await page.locator('.ox-referral-figures').innerText()).toMatch(/已邀请好友\s*3 人\s*累计获得奖励\s*480 次\s*其中充值奖励\s*30 次/);
    expect(await page.locator('.ox-referral-rules').getAttribute('class')).toContain('is-single-line');

    const rows = page.locator('.ox-referral-row:not(.is-head)');
    expect(await rows.count()).toBe(3);
    expect(await rows.nth(0).innerText()).toMatch(/a\*\*\*@x\.com\s+200 次\s+30 次\s*（另有历史奖励 50 次）\s+2026年3月7日 09:05\s+● 已到账/);
    expect(await rows.nth(1).innerText()).toMatch(/0 次\s+0 次\s+2026年3月8日 10:00\s+● 审核中/);
    expect(await rows.nth(0).locator('.ox-referral-status').getAttribute('class')).toContain('is-live');
    expect(await rows.nth(2).locator('.ox-referral-status').getAttribute('class')).toContain('is-waiting');
    expect(await text(rows.nth(2).locator('.ox-referral-status'))).toBe('● 已到账');
    await page.screenshot({ path: path.join(SHOTS, 'referral.png'), fullPage: true });

    await page.getByRole('button', { name: '复制邀请文案' }).click();
    await expect.poll(() => text(page.locator('.ox-referral-share button'))).toBe('已复制邀请文案');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(invite);
    // The feedback goes after 2.2 s.
    await expect.poll(() => text(page.locator('.ox-referral-share button')), { timeout: 5000 }).toBe('复制邀请文案');
  });

  it('follows the interface language, falls back to the web site link, and says when copying fails', async () => {
    const app = await browser.start(EMAIL, async (a) => {
      a.gateway.state.findUser(EMAIL)!.referral = { referral_code: 'A B', referral_link: '' };
      await a.context.addInitScript(() => {
        localStorage.setItem('oxtaven_ui_language_v1', 'en');
        Object.defineProperty(navigator, 'clipboard', { value: undefined });
      });
    });
    const { page } = app;
    // The whole window is in English, so the page is reached and read by its English texts.
    await page.getByRole('navigation', { name: 'Oxtaven navigation' }).getByRole('button', { name: 'Invite friends', exact: true }).click();
    const invite = page.getByRole('textbox', { name: 'Invite text' });
    await expect.poll(() => invite.innerText()).toBe(
      "I'm using Oxtaven and would love for you to try it too. Open the link to download it, and enter my invite code when you sign up: A B\nhttps://oxtaven.com/invite/A%20B",
    );
    expect(await page.locator('.ox-referral-rules').getAttribute('class')).not.toContain('is-single-line');
    // Each rule's label stays on one line while the card has room, the three lines start at one
    // edge, and the validity line does not repeat its label.
    const rules = page.locator('.ox-referral-rules dl');
    await expect.poll(() => rules.locator('dt').allTextContents()).toEqual(['Sign-up reward', 'Top-up reward', 'Validity']);
    expect(await rules.locator('dd').nth(2).innerText()).toBe('Rewards last 30 days after they arrive, with no limit on the total');
    const layout = await rules.evaluate((dl) =>
      [...dl.querySelectorAll('dt')].map((dt) => {
        const range = document.createRange();
        range.selectNodeContents(dt);
        const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
        return { lines, valueLeft: Math.round(dt.nextElementSibling!.getBoundingClientRect().left) };
      }),
    );
    expect(layout.map((row) => row.lines)).toEqual([1, 1, 1]);
    expect(new Set(layout.map((row) => row.valueLeft)).size).toBe(1);
    await expect.poll(() => text(page.locator('.ox-referral-records .ox-empty-note'))).toBe('No invitations yet');
    expect(await page.locator('.ox-referral-figures').innerText()).toMatch(/0 friends[\s\S]*0 calls[\s\S]*0 calls/);
    await page.getByRole('button', { name: 'Copy invite text' }).click();
    await expect.poll(() => text(page.locator('.ox-referral-share button'))).toBe('Copy failed, please try again');
  });
});

describe('quota and referral pages in other languages', () => {
  it('writes grant dates in the one form of each language and says what an empty composition means', async () => {
    const app = await browser.start(EMAIL, (a) => void (user(a).grants = GRANTS));
    const { page } = app;
    await openPage(page, '我的额度');
    const expiry = page.locator('.ox-grant-row .ox-grant-name > span');
    // Japanese lines carry invisible marks between phrases.
    const expiries = async () => (await expiry.allTextContents()).map((t) => t.replaceAll('\u200b', ''));
    await expect.poll(() => expiry.count()).toBe(2);
    await switchLanguage(page, 'ja');
    await expect.poll(expiries).toEqual([expect.stringMatching(/^\d{4}年\d{1,2}月\d{1,2}日に期限切れ$/), expect.anything()]);
    await switchLanguage(page, 'ko');
    await expect.poll(expiries).toEqual([expect.stringMatching(/^\d{4}년 \d{1,2}월 \d{1,2}일 만료$/), expect.anything()]);
    await switchLanguage(page, 'en');
    await expect.poll(expiries).toEqual([expect.stringMatching(/^Expires \d{4}-[1-9]\d?-[1-9]\d?$/), expect.anything()]);

    // Calls but no credit packs: the empty notes say there is no pack, not that there are no calls.
    user(app).grants = [];
    await page.getByRole('button', { name: 'Refresh credits' }).click();
    await expect.poll(() => text(page.locator('.ox-quota-hero .ox-empty-note'))).toBe('No active credit packs');
    expect(await text(page.locator('.ox-grant-card .ox-empty-note'))).toBe('No active credit packs');
    expect(await text(page.locator('.ox-quota-hero-figure strong'))).not.toBe('0');
  });

  it('writes a count of one in the singular in English, and the plural again once it grows', async () => {
    const grant = (calls: number) => [{ ...GRANTS[0], amount_calls: calls, remaining_calls: calls }];
    const app = await browser.start(EMAIL, (a) => {
      user(a).grants = grant(1);
      user(a).usage.monthly_remaining_calls = 1;
    });
    const { page } = app;
    await openPage(page, '我的额度');
    await switchLanguage(page, 'en');
    // As read: the unit keeps the space of its source before its own.
    const figure = async () => (await text(page.locator('.ox-quota-hero-figure')))?.replace(/\s+/g, ' ');
    const shown = async () => [
      await figure(),
      await text(page.locator('.ox-quota-hero-line')),
      await page.locator('.ox-grant-row').innerText({ timeout: 5000 }).catch(() => null),
      await text(page.locator('.ox-low-quota-toast strong')),
    ];
    await expect.poll(shown).toEqual([
      '1 call',
      '1 call in total · 100% left this period',
      expect.stringMatching(/\n1 call left\n1 call in total$/),
      'Low credits: only 1 call left',
    ]);
    // The figure is a node of its own before its unit: the unit follows it as it changes.
    user(app).grants = grant(5);
    await page.getByRole('button', { name: 'Refresh credits' }).click();
    await expect.poll(figure).toBe('5 calls');
    expect(await text(page.locator('.ox-quota-hero-line'))).toBe('5 calls in total · 100% left this period');
    user(app).grants = grant(1);
    await page.getByRole('button', { name: 'Refresh credits' }).click();
    await expect.poll(figure).toBe('1 call');
    await switchLanguage(page, 'zh-CN');
    await expect.poll(figure).toBe('1 次');
  });

  it('rewrites the invite text and the record dates when the language changes in place', async () => {
    const app = await browser.start(EMAIL, (a) => {
      user(a).referral = { referral_code: 'GPT42', referral_link: 'https://example.invalid/r/42', records: [{ account: 'a***@x.com', invited_at: '2026-03-07T09:05:00', status: 'granted' }] };
    });
    const { page } = app;
    await openPage(page, '邀请有礼');
    // Found by its markup: its label changes language with it.
    const invite = page.locator('.ox-referral-share .ox-invite-text');
    const shown = () => invite.innerText();
    await expect.poll(shown).toMatch(/^我在用 Oxtaven/);
    await switchLanguage(page, 'en');
    await expect.poll(shown).toBe(
      "I'm using Oxtaven and would love for you to try it too. Open the link to download it, and enter my invite code when you sign up: GPT42\nhttps://example.invalid/r/42",
    );
    await expect.poll(() => text(page.locator('.ox-referral-row:not(.is-head) [role="cell"]').nth(3))).toBe('2026-3-7 09:05');
    await switchLanguage(page, 'ko');
    await expect.poll(shown).toMatch(/^Oxtaven을 사용하고 있어요/);
    await expect.poll(() => text(page.locator('.ox-referral-row:not(.is-head) [role="cell"]').nth(3))).toBe('2026년 3월 7일 09:05');

    // Japanese lines break between phrases, at <wbr> elements, never before the colon; copied by
    // hand, the text goes to the clipboard exactly as written.
    await app.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await switchLanguage(page, 'ja');
    const written = 'Oxtaven を使っています。ぜひ一緒に使ってみてください。リンクからダウンロードでき、登録時に招待コードを入力してください：GPT42\nhttps://example.invalid/r/42';
    await expect.poll(shown).toBe(written);
    expect(await invite.locator('wbr').count()).toBeGreaterThan(5);
    expect(await invite.evaluate((box) => box.innerHTML.includes('<wbr>：'))).toBe(false);
    await invite.focus();
    await page.keyboard.press('Control+A');
    expect(await page.evaluate(() => getSelection()!.toString())).toBe(written);
    await page.keyboard.press('Control+C');
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(written);
  });
});
