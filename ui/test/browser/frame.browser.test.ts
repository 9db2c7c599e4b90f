// The signed-in layout against the fake gateway and the mock bridge: sidebar and navigation, the
// unread badge, the state stream's refresh and reconnection, the low-quota toast, the sign-out
// confirmation.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import type { TestApp } from './harness';
import { browserPerFile, nav } from './signedIn';

const session = browserPerFile();

const text = (locator: Locator) => locator.textContent({ timeout: 5000 }).catch(() => null);
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const toast = (page: Page) => page.getByRole('status', { name: '额度提醒' });
const EMAIL = 'user@example.com';

const streamOpens = (a: TestApp) => a.gateway.requests.filter((r) => r.path === '/api/me/events').length;

/** Signs in as user@example.com after `prepare` has set the gateway's records up. */
const signedIn = (prepare?: (a: TestApp) => unknown) => session.start(EMAIL, prepare);

const user = (a: TestApp) => a.gateway.state.findUser(EMAIL)!;

/** Changes the user's usage at the gateway and tells the page through the state stream. */
async function pushUsage(a: TestApp, usage: Record<string, unknown>) {
  Object.assign(user(a).usage, usage);
  await fetch(`${a.gateway.origin}/__test/events/emit`, { method: 'POST', body: JSON.stringify({ event: 'state.changed', email: EMAIL }) });
}


describe('signed-in layout', () => {
  it('shows the eight pages in their groups and jumps between them', async () => {
    const app = await signedIn();
    const { page } = app;
    expect(await nav(page).innerText()).toMatch(/^首页\s+额度与奖励\s+额度包\s+我的额度\s+我的订单\s+邀请有礼\s+连接与帮助\s+微信连接\s+帮助中心\s+设置$/);
    expect(await nav(page).locator('[aria-current="page"]').innerText()).toBe('首页');
    expect(await page.locator('.ox-sidebar-brand').innerText()).toBe('Oxtaven');
    expect(await page.locator('.ox-sidebar-brand img').getAttribute('src')).toBe('/assets/brand/oxtaven-line.svg');
    // The brand picture is served.
    expect(await page.locator('.ox-sidebar-brand img').evaluate((img: HTMLImageElement) => img.decode().then(() => img.naturalWidth))).toBe(600);

    for (const [label, title] of [['额度包', '购买额度包'], ['我的订单', '我的订单'], ['设置', '设置']]) {
      await nav(page).getByRole('button', { name: label, exact: true }).click();
      await expect.poll(() => text(page.getByRole('heading', { level: 1 }))).toBe(title);
      expect(await nav(page).locator('[aria-current="page"]').innerText()).toBe(label);
    }
    // The page header's badge opens the quota page; help without a context opens on "other".
    await page.locator('.ox-quota-badge').click();
    await expect.poll(() => text(page.getByRole('heading', { level: 1 }))).toBe('我的额度');
    await nav(page).getByRole('button', { name: '帮助中心' }).click();
    expect(await page.getByRole('tab', { name: '常见问题' }).getAttribute('aria-selected')).toBe('true');
    expect(await page.locator('.ox-topic-switch [aria-pressed="true"]').textContent()).toBe('其他问题');
    expect(await app.bridge.names()).toContain('detect_codex_installation');
  });

  it('badges the unread support messages and opens the first unread thread', async () => {
    const app = await signedIn((a) => {
      const owner = user(a).id;
      a.gateway.state.supportRequests.set('s1', { id: 's1', user_id: owner, unread_count: 0, messages: [{ id: 'm1' }] });
      a.gateway.state.supportRequests.set('s2', { id: 's2', user_id: owner, unread_count: 2, messages: [{ id: 'm2' }] });
      a.gateway.state.supportRequests.set('s3', { id: 's3', user_id: owner, unread_count: 1, messages: [{ id: 'm3' }] });
    });
    const { page, gateway } = app;
    const badge = page.locator('.ox-account-entry .ox-unread-badge');
    await expect.poll(() => badge.getAttribute('aria-label', { timeout: 500 }).catch(() => null)).toBe('3 条未读消息');
    expect(await page.locator('.ox-account-entry .ox-account-email').innerText()).toBe(EMAIL);
    expect(await page.locator('.ox-avatar').innerText()).toBe('U');

    await button(page, '我的账号').click();
    await page.getByRole('button', { name: /^我的消息/ }).click();
    // The help page opens on the contact tab with the first unread request selected.
    const requests = page.locator('.ox-request-item');
    expect(await page.getByRole('tab', { name: '联系客服' }).getAttribute('aria-selected')).toBe('true');
    expect(await page.locator('.ox-topic-switch [aria-pressed="true"]').textContent()).toBe('额度或购买');
    await expect.poll(() => requests.count()).toBe(3);
    expect(await requests.nth(1).getAttribute('class')).toContain('is-selected');

    // Read elsewhere: the next load on window focus drops the badge.
    for (const r of gateway.state.supportRequests.values()) r.unread_count = 0;
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await expect.poll(() => badge.count()).toBe(0);
    await button(page, '我的账号').click();
    await page.getByRole('button', { name: /^我的消息/ }).click();
    await expect.poll(() => requests.first().getAttribute('class')).toContain('is-selected');
  });

  it('refreshes on state events and reconnects a dropped stream', async () => {
    const app = await signedIn();
    const { page, gateway } = app;
    await expect.poll(() => streamOpens(app)).toBe(1);
    await pushUsage(app, { monthly_remaining_calls: 4321, monthly_total_available_calls: 5000 });
    await expect.poll(() => text(page.locator('.ox-quota-figure strong'))).toBe('4,321');

    await fetch(`${gateway.origin}/__test/events/close`, { method: 'POST' });
    // Reopened after the first reconnect delay (1 s); its ready event refreshes the state.
    await expect.poll(() => streamOpens(app), { timeout: 5000 }).toBe(2);
    const statesBefore = gateway.requests.filter((r) => r.path === '/api/me/state').length;
    await pushUsage(app, { monthly_remaining_calls: 2000 });
    await expect.poll(() => text(page.locator('.ox-quota-figure strong'))).toBe('2,000');
    expect(gateway.requests.filter((r) => r.path === '/api/me/state').length).toBeGreaterThan(statesBefore);

    // Coming back to a visible document refreshes and reopens the stream.
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await expect.poll(() => streamOpens(app)).toBe(3);
  });

  it('reminds of a low quota by level, remembers a dismissal per level, and stays off the purchase page', async () => {
    const app = await signedIn();
    const { page } = app;
    expect(await toast(page).count()).toBe(0);
    await pushUsage(app, { monthly_remaining_calls: 50 });
    await expect.poll(() => text(toast(page).locator('strong'))).toBe('额度不足，仅剩 50 次');
    expect(await toast(page).getAttribute('class')).toContain('is-low');
    await button(page, '关闭额度提醒').click();
    expect(await toast(page).count()).toBe(0);

    await pushUsage(app, { monthly_remaining_calls: 0 });
    await expect.poll(() => text(toast(page).locator('strong'))).toBe('额度已用完');
    expect(await toast(page).innerText()).toContain('购买额度包后即可继续使用');
    await button(page, '关闭额度提醒').click();

    await pushUsage(app, { monthly_remaining_calls: 500 });
    await expect.poll(() => text(page.locator('.ox-quota-figure strong'))).toBe('500');
    await pushUsage(app, { monthly_remaining_calls: 20 });
    await expect.poll(() => text(toast(page).locator('strong'))).toBe('额度不足，仅剩 20 次');
    await toast(page).getByRole('button', { name: '购买额度包' }).click();
    await expect.poll(() => text(page.getByRole('heading', { level: 1 }))).toBe('购买额度包');
    expect(await toast(page).count()).toBe(0);
  });

  it('keeps the reminder off when the user switched it off', async () => {
    const app = await signedIn((a) => a.context.addInitScript(() => localStorage.setItem('oxtaven_low_quota_reminder_v1', 'off')));
    const { page } = app;
    await pushUsage(app, { monthly_remaining_calls: 5 });
    await expect.poll(() => text(page.locator('.ox-quota-figure strong'))).toBe('5');
    expect(await toast(page).count()).toBe(0);
  });

  it('asks before signing out; Escape and the backdrop cancel', async () => {
    const app = await signedIn();
    const { page } = app;
    const dialog = page.getByRole('alertdialog', { name: '确定退出登录吗？' });
    await button(page, '我的账号').click();
    await button(page, '退出登录').click();
    expect(await dialog.innerText()).toContain('退出后需要重新登录才能继续使用，微信连接也会同时断开。');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('取消');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('取消');
    await page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(0);
    await button(page, '我的账号').click();
    await button(page, '退出登录').click();
    await page.locator('.ox-backdrop').click({ position: { x: 5, y: 5 } });
    expect(await dialog.count()).toBe(0);
    expect(await nav(page).count()).toBe(1);
  });
});

describe('low-quota toast placement', () => {
  /**
   * The toast's top in the content area, how far its right edge lies from the page's below it, and
   * the texts and controls of the page that its box overlaps.
   */
  const placement = (page: Page) =>
    page.evaluate(() => {
      const aside = document.querySelector('.ox-low-quota-toast')!;
      const content = document.querySelector('.ox-content')!.getBoundingClientRect();
      const box = aside.getBoundingClientRect();
      const column = aside.nextElementSibling!.getBoundingClientRect();
      const covered: string[] = [];
      for (const element of document.querySelectorAll<HTMLElement>('.ox-content *, .ox-sidebar *')) {
        if (aside.contains(element) || element.contains(aside) || !element.checkVisibility()) continue;
        const own = [...element.childNodes].some((c) => c.nodeType === Node.TEXT_NODE && c.textContent?.trim());
        if (!own && !element.matches('button, a, input, textarea, select, img')) continue;
        const r = element.getBoundingClientRect();
        if (r.width && r.height && r.left < box.right && r.right > box.left && r.top < box.bottom && r.bottom > box.top) covered.push(element.textContent!.trim().slice(0, 30));
      }
      return { top: Math.round(box.top - content.top), right: Math.round(box.right - column.right), covered };
    });

  it('opens the content area of every page in both themes, ends where the page does and covers nothing of it', async () => {
    const app = await signedIn();
    const { page } = app;
    await pushUsage(app, { monthly_remaining_calls: 50 });
    await expect.poll(() => text(toast(page).locator('strong'))).toBe('额度不足，仅剩 50 次');
    for (const label of ['首页', '我的额度', '我的订单', '邀请有礼', '微信连接', '帮助中心', '设置']) {
      await nav(page).getByRole('button', { name: label, exact: true }).click();
      for (const scheme of ['light', 'dark'] as const) {
        await page.emulateMedia({ colorScheme: scheme });
        // The account panel opens beside the content area, clear of the toast too.
        await button(page, '我的账号').click();
        expect({ label, scheme, ...(await placement(page)) }).toEqual({ label, scheme, top: 44, right: 0, covered: [] });
        await button(page, '我的账号').click();
      }
    }
  }, 240_000);
});
