// Every page and state reached by keyboard alone, in simplified Chinese and in English: after each
// key that does something, the focus rests on something shown and usable (never the page body,
// nor an element gone, disabled, hidden or covered, nor outside an open dialog). The working
// buttons keep it while they work; a view that replaces the pressed button takes it.
import type { Page } from 'playwright-core';
import { describe, expect, it, vi } from 'vitest';
import { EMAIL, minutesFromNow, seedOrders } from './billing';
import { FakeWeixin } from './fakeWeixin';
import { useBrowser, type TestApp } from './harness';
import { expectFocusHeld, focusedName, pressOn, tabTo } from './keyboard';
import { NO_UPDATE } from './mockBridge';
import { signedInApp, switchLanguage } from './signedIn';

const LANGUAGES = ['zh-CN', 'en'] as const;
const CHATGPT_UPDATE = { ...NO_UPDATE, updateAvailable: true, latestVersion: '26.2.0', latestBuild: 2602, downloadSize: 157_286_400 };
const SELF_UPDATE = { rid: 3, currentVersion: '0.1.24', version: '0.1.25', notes: '', date: null };

// Each test signs in through the card first and walks by single keys, which on a crowded machine
// takes far longer than the default allows.
vi.setConfig({ testTimeout: 180_000 });

const files = useBrowser();

/** A promise and the function that settles it. */
function deferred<T = void>(): { promise: Promise<T>; resolve: (value: T) => void } {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** Holds the `method` requests whose path matches `path` until the returned release is called. */
async function hold(page: Page, method: string, path: RegExp): Promise<() => void> {
  const gate = deferred();
  await page.context().route(
    (url) => path.test(url.pathname),
    async (route) => {
      if (route.request().method() === method) await gate.promise;
      await route.fallback();
    },
  );
  return gate.resolve;
}

/** Types `text` into the field named `name`, replacing what it held. */
async function typeInto(page: Page, name: string, text: string): Promise<void> {
  await tabTo(page, name);
  await page.keyboard.press('ControlOrMeta+A');
  await page.keyboard.type(text);
}

/** A fresh app signed in as EMAIL after `prepare`, in `language`. */
async function signedInIn(language: string, prepare: (app: TestApp) => unknown = () => {}): Promise<TestApp> {
  const app = files.keep(await signedInApp(files.browser, EMAIL, prepare));
  await app.page.emulateMedia({ reducedMotion: 'reduce' });
  if (language !== 'zh-CN') await switchLanguage(app.page, language);
  return app;
}

const openPage = (page: Page, label: string | RegExp) => pressOn(page, label);

describe.each(LANGUAGES)('by keyboard alone, in %s', (language) => {
  it("signs in: the card's heading focused, the pressed buttons kept through their work and refusals", async () => {
    const app = await files.startApp({ reducedMotion: true });
    const { page, gateway } = app;
    gateway.state.addUser(EMAIL, 'pw');
    await app.open();
    await page.locator('.ox-signin-card').waitFor();
    if (language !== 'zh-CN') await switchLanguage(page, language);
    await expectFocusHeld(page, 'opening the sign-in card');
    // The heading, not a field: a caret left in a field keeps WebKitGTK painting while the window waits.
    expect(await focusedName(page)).toBe('欢迎回来');
    await tabTo(page, '邮箱');

    // The code button through its sending and countdown.
    await pressOn(page, '忘记密码？使用邮箱验证码找回');
    await typeInto(page, '邮箱', EMAIL);
    await pressOn(page, '获取验证码');
    await page.locator('.ox-signin-message').filter({ hasText: /\S/ }).waitFor();
    await expectFocusHeld(page, 'a code sent');
    expect(await focusedName(page)).toMatch(/^\d+ 秒$/);
    await pressOn(page, '返回登录');

    // Refused, then signed in by Enter in the password field.
    await typeInto(page, '邮箱', EMAIL);
    await typeInto(page, '密码', 'wrong');
    const release = await hold(page, 'POST', /\/api\/auth\/login$/);
    await pressOn(page, '登录');
    expect(await focusedName(page)).toBe('正在登录...');
    release();
    await page.locator('.ox-signin-message.is-error').waitFor();
    await expectFocusHeld(page, 'a refused sign-in');
    expect(await focusedName(page)).toBe('登录');
    await typeInto(page, '密码', 'pw');
    await page.keyboard.press('Enter');
    await page.locator('.ox-shell').waitFor();
    await expectFocusHeld(page, 'signing in');
  });

  it('visits every page from the sidebar, and signs out through the account panel and its question', async () => {
    const app = await signedInIn(language);
    const { page } = app;
    for (const label of ['额度包', '我的额度', '我的订单', '邀请有礼', '微信连接', '帮助中心', '设置', '首页']) {
      await openPage(page, new RegExp(`^${label}`));
      expect(await page.locator('.ox-shell').getAttribute('data-page')).not.toBeNull();
    }
    await pressOn(page, '我的账号');
    await pressOn(page, '退出登录');
    await page.getByRole('alertdialog').waitFor();
    await page.keyboard.press('Escape');
    await expectFocusHeld(page, 'the question dismissed');
    await pressOn(page, '我的账号');
    await pressOn(page, '退出登录');
    await pressOn(page, '退出登录');
    await page.locator('.ox-signin-card').waitFor();
    await expectFocusHeld(page, 'signing out');
    expect(await focusedName(page)).toBe('欢迎回来');
  });

  it('checks for updates: the ChatGPT update view and the self-update card take the focus, the settings check keeps it', async () => {
    let checks = 0;
    const app = await signedInIn(language, (a) => a.bridge.answer('check_codex_update', () => (checks++ > 0 ? CHATGPT_UPDATE : NO_UPDATE)));
    const { page, bridge } = app;
    await pressOn(page, '检查 ChatGPT 更新');
    await page.locator('.ox-update-prompt').waitFor();
    await expectFocusHeld(page, 'the update found');
    // Refused by the mirror: the failure panel, its report sent, then back to the ready view.
    bridge.fail('update_codex_app', '镜像中的最新版本已经变化，请重新检查更新');
    await pressOn(page, '一键更新 ChatGPT');
    await page.locator('.ox-failure-panel').waitFor();
    await expectFocusHeld(page, 'the update refused');
    await typeInto(page, '简单说一下你遇到的问题', 'It stopped halfway');
    await typeInto(page, '推荐填写微信号，回复更及时', 'wx-keys');
    await pressOn(page, '发送给我们');
    await page.locator('.ox-report-message.is-ok').waitFor();
    await expectFocusHeld(page, 'the report sent');
    await pressOn(page, /^继续使用当前版本/);
    await page.locator('.ox-home-state.is-ready').waitFor();
    await expectFocusHeld(page, 'the update put off');

    await openPage(page, '设置');
    // The sidebar's version button, replaced by the card once the check finds an update.
    let answer = deferred<unknown>();
    bridge.answerShell('updater.check', () => answer.promise);
    await pressOn(page, /检查更新$/);
    answer.resolve(SELF_UPDATE);
    await page.locator('.ox-update-card').waitFor();
    await expectFocusHeld(page, 'the self-update card shown');

    // The settings page's check, during and after.
    answer = deferred<unknown>();
    await pressOn(page, '检查更新');
    await expectFocusHeld(page, 'a self-update check running');
    expect(await focusedName(page)).toBe('正在检查…');
    answer.resolve(SELF_UPDATE);
    await expect.poll(() => focusedName(page)).toBe('检查更新');
    await expectFocusHeld(page, 'a self-update check done');
  });

  it('connects WeChat: a failed load, the scan, the connection, its stop, a refused start and the stop it offers', async () => {
    let weixin!: FakeWeixin;
    const app = await signedInIn(language, (a) => {
      weixin = new FakeWeixin(a.bridge);
      weixin.failNext.set('weixin_connect_settings', '读取微信连接设置失败：磁盘错误');
    });
    const { page } = app;
    const card = page.locator('.ox-weixin-card');
    await openPage(page, '微信连接');
    await page.locator('.ox-weixin-load-failed').waitFor();
    // The retry keeps its button, marked busy, until the page has loaded again; its result then
    // holds the focus, not the page's title.
    const loaded = deferred();
    app.bridge.answer('weixin_connect_settings', async () => {
      await loaded.promise;
      return { ...weixin.settings };
    });
    await pressOn(page, '重试');
    expect(await focusedName(page)).toBe('重试');
    loaded.resolve();
    await card.locator('.ox-weixin-qr img').waitFor();
    await expectFocusHeld(page, 'the code to scan');
    expect(await page.evaluate(() => Boolean(document.activeElement?.closest('.ox-weixin-card')))).toBe(true);
    weixin.qrState = 'confirmed';
    await page.locator('.ox-weixin-card[data-state="running"]').waitFor();
    await expectFocusHeld(page, 'the scan confirmed');

    weixin.stopReads = Number.MAX_SAFE_INTEGER;
    await pressOn(page, '停止连接');
    await card.locator('.is-stopped').waitFor();
    await expectFocusHeld(page, 'a stop under way');
    weixin.stoppingReads = 0;
    await expect.poll(() => card.getAttribute('data-state')).toBe('stopped');
    await expectFocusHeld(page, 'the connection stopped');

    weixin.failNext.set('weixin_connect_start', 'weixin_runtime_error:accountMismatch:微信连接属于其他 Oxtaven 账号，请先停止连接。');
    await pressOn(page, '开始连接');
    await card.locator('[role="status"].is-failure').waitFor();
    await expectFocusHeld(page, 'a refused start');
    weixin.stopReads = 2;
    await pressOn(page, '停止连接');
    await expectFocusHeld(page, 'the offered stop');
  });

  it('asks for help: the form sent, a reply sent with Enter, a request deleted through its dialog', async () => {
    const app = await signedInIn(language, (a) => {
      const owner = a.gateway.state.findUser(EMAIL)!.id;
      a.gateway.state.supportRequests.set('r1', {
        id: 'r1',
        user_id: owner,
        subject: 'Install failed',
        status: 'waiting_user',
        updated_at: '2026-03-01T10:00:00',
        unread_count: 0,
        messages: [{ id: 'm1', author_type: 'user', body: 'It will not install', created_at: '2026-03-01T09:00:00' }],
      });
    });
    const { page } = app;
    await openPage(page, '帮助中心');
    await pressOn(page, '联系客服');
    await page.locator('.ox-request-item').first().waitFor();

    await typeInto(page, '请简单描述你遇到的问题', 'Nothing opens');
    await typeInto(page, '推荐填写微信号，回复更及时', 'wx-keys');
    let release = await hold(page, 'POST', /\/api\/support\/requests$/);
    await pressOn(page, '发送给我们');
    expect(await focusedName(page)).toBe('正在发送...');
    release();
    await page.locator('.ox-contact-sent').waitFor();
    await expectFocusHeld(page, 'the form sent');

    await pressOn(page, /^Install failed/);
    release = await hold(page, 'POST', /\/messages$/);
    await typeInto(page, '输入消息，回车发送，Shift+回车换行', 'Still broken');
    await page.keyboard.press('Enter');
    await expectFocusHeld(page, 'a reply sending');
    expect(await focusedName(page)).toBe('输入消息，回车发送，Shift+回车换行');
    release();
    await expect.poll(() => page.locator('.ox-thread-message').count()).toBe(2);
    await expectFocusHeld(page, 'a reply sent');

    await pressOn(page, '删除反馈：Install failed');
    await page.getByRole('alertdialog').waitFor();
    await pressOn(page, '删除');
    await expect.poll(() => page.locator('.ox-request-item').count()).toBe(1);
    await expectFocusHeld(page, 'a request deleted');
  });

  it('tabs on past the bill picture chooser of a proof order, which keeps the focus while it rests there', async () => {
    const app = await signedInIn(language, (a) =>
      seedOrders(a, [{ package_id: 'pro_10000', confirmation_mode: 'proof', expires_at: minutesFromNow(30) }]),
    );
    const { page } = app;
    await openPage(page, '我的订单');
    await pressOn(page, '继续支付');
    await page.locator('.ox-proof-upload').waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.matches('.ox-proof-upload input[type=file]') ? 'chooser' : document.activeElement?.closest('label')?.className ?? document.activeElement?.tagName);
    for (let i = 0; i < 60 && (await focused()) !== 'chooser'; i++) await page.keyboard.press('Tab');
    expect(await focused()).toBe('chooser');
    // Left there, the focus stays: Space would open the chooser, not scroll the page.
    await page.waitForTimeout(1_500);
    expect(await focused()).toBe('chooser');
    await expectFocusHeld(page, 'resting on the chooser');
    await page.keyboard.press('Tab');
    expect(await focused()).toBe('ox-proof-confirm');
    await page.keyboard.press('Shift+Tab');
    expect(await focused()).toBe('chooser');
  });

  it('gives the focus back to what opened a panel or a dialog, and takes it into what a button opened', async () => {
    const app = await signedInIn(language);
    const { page } = app;
    const panelOpen = () => page.locator('.ox-account-panel').count();
    const inPanel = () => page.evaluate(() => Boolean(document.activeElement?.closest('.ox-account-panel')));

    // The account panel: Tab goes into it, Escape back to its button; Tab past it closes it.
    await pressOn(page, '我的账号');
    await page.keyboard.press('Tab');
    expect(await inPanel()).toBe(true);
    await page.keyboard.press('Escape');
    expect([await focusedName(page), await panelOpen()]).toEqual(['我的账号', 0]);
    await pressOn(page, '我的账号');
    for (let i = 0; i < 10 && (await panelOpen()) > 0 && (await inPanel() || (await focusedName(page)) === '我的账号'); i++) await page.keyboard.press('Tab');
    await expect.poll(panelOpen).toBe(0);

    // The sign-out question opened from the panel: Escape and 取消 give the focus to 我的账号.
    for (const dismiss of ['Escape', '取消']) {
      await pressOn(page, '我的账号');
      await pressOn(page, '退出登录');
      await page.getByRole('alertdialog').waitFor();
      if (dismiss === 'Escape') await page.keyboard.press('Escape');
      else await pressOn(page, '取消');
      await expect.poll(() => page.getByRole('alertdialog').count()).toBe(0);
      await expectFocusHeld(page, `the question dismissed by ${dismiss}`);
      expect(await focusedName(page)).toBe('我的账号');
    }

    // The questions' 联系客服 goes into the contact form, at its heading.
    await openPage(page, '帮助中心');
    await page.locator('.ox-faq-footer button').focus();
    await page.keyboard.press('Enter');
    await expectFocusHeld(page, 'the contact form opened');
    expect(await focusedName(page)).toBe('把问题发给我们');
  });

  it('buys and deletes orders: the payment view, the package list again, the delete dialog while it deletes', async () => {
    let orderId = '';
    const app = await signedInIn(language, async (a) => {
      [orderId] = await seedOrders(a, [{ status: 'paid' }]);
    });
    const { page } = app;
    await openPage(page, '额度包');
    await pressOn(page, '选择标准包');
    await page.locator('.ox-purchase[data-step="payment"]').waitFor();
    await expectFocusHeld(page, 'the payment view');
    await pressOn(page, '重新选择');
    await page.locator('.ox-purchase[data-step="packages"]').waitFor();
    await expectFocusHeld(page, 'the packages again');

    await openPage(page, '我的订单');
    await page.locator(`tr[data-order="${orderId}"]`).waitFor();
    await pressOn(page, `删除订单 ${orderId}`);
    await page.getByRole('alertdialog').waitFor();
    const release = await hold(page, 'POST', /\/api\/billing\/orders\/delete$/);
    await pressOn(page, '删除');
    await expectFocusHeld(page, 'orders deleting');
    release();
    await expect.poll(() => page.locator(`tr[data-order="${orderId}"]`).count()).toBe(0);
    await expectFocusHeld(page, 'the order deleted');
  });
});
