// Walks the interface through every state it has: the sign-in card's modes, every page of the
// signed-in layout with its account panel and dialogs, the checkout steps, the order selection and
// a scrolled table, the help threads, the account's own states and the WeChat page's (walkAccount),
// and every home view in the signed-in layout. At each state `visit` runs with the
// page as it stands; the walk itself goes on in simplified Chinese, so `visit` hands the page back
// in that language.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, expect } from 'vitest';
import { billing, button, heading, minutesFromNow, nav, scenario, screenshot, script, seedOrders, step, EMAIL } from './billing';
import { HOME_BASE } from './homeRecords';
import { accountStates, weixinStates } from './walkAccount';
import { distDir, galleryDir, launchBrowser, startStaticServer, startTestApp, type TestApp } from './harness';

export type Visit = (page: Page, view: string) => Promise<void>;

/**
 * The walk's pages ask for reduced motion: its checks look at each state at rest, and every frame
 * of an entrance, a count-up, a spinner or the drifting aura is painted in software, which took a
 * sixth to a quarter of a walk's processor time. What they show at rest is what the moving page
 * shows once it has come to rest, or at the start of a loop.
 */
export const startWalkApp = (browser: Browser) => startTestApp(browser, { reducedMotion: true });

/** The home views, as the home page test draws them. */
const HOME_VIEWS: [string, Record<string, unknown>][] = [
  ['welcome', { homeState: 'not-installed' }],
  ['installing', { homeState: 'installing', installProgress: { requestId: 'r', phase: 'preparing', downloadedBytes: 0, totalBytes: null, percent: null } }],
  [
    'installing download',
    { homeState: 'installing', installProgress: { requestId: 'r', phase: 'downloading', downloadedBytes: 52_428_800, totalBytes: 157_286_400, percent: 33 } },
  ],
  ['installing unmeasured', { homeState: 'installing', installProgress: { requestId: 'r', phase: 'downloading', downloadedBytes: 3_145_728, totalBytes: 0, percent: null } }],
  ['configuring', { homeState: 'installing', installProgress: { requestId: 'r', phase: 'configuring', downloadedBytes: 9, totalBytes: 9, percent: null } }],
  ['install failed', { homeState: 'install-failed', installationError: '校验下载文件失败' }],
  ['update failed', { homeState: 'update-failed' }],
  ['config failed', { homeState: 'config-failed' }],
  ['update available', { homeState: 'update-available' }],
  ['update available unversioned', { homeState: 'update-available', currentCodexVersion: null, latestCodexVersion: null }],
  [
    'updating',
    { homeState: 'updating', updateProgressPhase: 'downloading', updateDownload: { downloadedBytes: 73_400_320, totalBytes: 146_800_640, resumedBytes: 20_971_520 } },
  ],
  ['updating install', { homeState: 'updating', updateProgressPhase: 'installing', updateDownload: { downloadedBytes: 3, totalBytes: 3, resumedBytes: 0 } }],
  ['ready', {}],
  ['ready opening', { updateCheckState: 'checking', isOpeningChatGPT: true }],
  ['ready current', { updateCheckState: 'current' }],
];

/**
 * Waits until the entrance animations and colour transitions have ended (endless ones go on) and
 * every counting figure shows its target, for at most a few seconds.
 */
export async function settle(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const motion = (window as unknown as { __oxtavenMotion?: { countingUp(): number } }).__oxtavenMotion;
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    // A figure drawn just now is counted once the page has had a frame to run its effects.
    await frame();
    const deadline = Date.now() + 4_000;
    while (Date.now() < deadline) {
      const finite = document.getAnimations().filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity);
      const counting = motion?.countingUp() ?? 0;
      if (!finite.length && !counting) return;
      const ended = Promise.all(finite.map((a) => a.finished.catch(() => undefined)));
      await Promise.race([counting ? frame() : ended, new Promise((resolve) => setTimeout(resolve, 250))]);
    }
  });
}

async function signedOut(browser: Browser, visit: Visit): Promise<void> {
  const app = await startWalkApp(browser);
  try {
    const { page, gateway } = app;
    gateway.state.addUser(EMAIL, 'pw');
    await app.open();
    await page.locator('.ox-signin-card').waitFor();
    await visit(page, 'sign-in');
    await page.locator('.ox-mode-switch button').nth(1).click();
    await visit(page, 'sign-up');
    await page.locator('.ox-mode-switch button').nth(0).click();
    await button(page, '忘记密码？使用邮箱验证码找回').click();
    await page.getByLabel('邮箱', { exact: true }).fill(EMAIL);
    await button(page, '获取验证码').click();
    await page.locator('.ox-signin-message').waitFor();
    await visit(page, 'password reset');
    await button(page, '返回登录').click();
    await page.getByLabel('邮箱', { exact: true }).fill(EMAIL);
    await page.getByLabel('密码', { exact: true }).fill('wrong');
    await button(page, '登录').click();
    await page.locator('.ox-signin-message').waitFor();
    await visit(page, 'sign-in failed');
  } finally {
    await app.close();
  }
}

/**
 * Help requests: a resolved one, and one with an unread answer from support. The records the walk
 * gives the gateway hold no Chinese: server data has no translation.
 */
function seedRequests(app: TestApp) {
  const owner = app.gateway.state.findUser(EMAIL)!.id;
  app.gateway.state.supportRequests.set('r1', {
    id: 'r1',
    user_id: owner,
    subject: 'Install failed',
    status: 'resolved',
    updated_at: '2026-03-01T10:00:00',
    unread_count: 0,
    messages: [{ id: 'm1', author_type: 'user', body: 'It will not install', created_at: '2026-03-01T09:00:00' }],
  });
  app.gateway.state.supportRequests.set('r2', {
    id: 'r2',
    user_id: owner,
    subject: 'Payment missing',
    status: 'waiting_user',
    updated_at: '2026-03-02T10:00:00',
    unread_count: 1,
    messages: [
      { id: 'm2', author_type: 'user', body: 'Paid, nothing arrived', created_at: '2026-03-02T09:00:00' },
      { id: 'm3', author_type: 'system', body: 'Order o1 created', created_at: '2026-03-02T09:10:00' },
      { id: 'm4', author_type: 'admin', body: 'Please send the bill', created_at: '2026-03-02T10:00:00' },
    ],
  });
}

/** Orders in every state the orders page labels; answers the id of the proof order awaiting payment. */
async function seedAllOrders(app: TestApp): Promise<string> {
  const auto = { confirmation_mode: 'receipt_auto', status: 'pending_payment' };
  const [proof] = await seedOrders(app, [
    { package_id: 'pro_10000', confirmation_mode: 'proof', expires_at: minutesFromNow(60) },
    { ...auto, payment_expired: true, expires_at: minutesFromNow(-4) },
    { status: 'confirming' },
    { status: 'confirming', review_status: 'suspended', review_reason: 'Screenshot does not match' },
    { status: 'reupload_required', package_id: 'starter_1000' },
    { package_id: 'gone_5000', credits: 5000, amount_cents: 2990, created_at: '2026-03-07T09:05:00' },
    { status: 'pending_payment', expires_at: minutesFromNow(-1) },
    { status: 'paid', review_status: 'frozen' },
  ]);
  for (const name of ['paid', 'refunded', 'historical_match', 'expired']) {
    const [id] = await seedOrders(app, [{}]);
    await scenario(app, id, name);
  }
  return proof;
}

const days = (n: number) => new Date(Date.now() + n * 86_400_000).toISOString();

/** Credit grants, a usage history and invite records, as the quota and referral pages show them. */
function seedAccount(app: TestApp) {
  const user = app.gateway.state.findUser(EMAIL)!;
  // A low quota puts the reminder toast on every page; the grants add up to it.
  user.usage.monthly_remaining_calls = 50;
  user.usage.monthly_used_calls = 3250;
  user.usage.monthly_total_available_calls = 3300;
  user.grants = [
    { id: 'g1', source_type: 'free_signup', source_id: 's', amount_calls: 100, remaining_calls: 30, expires_at: days(20), created_at: days(-10) },
    { id: 'g2', source_type: 'purchase', source_id: 'o1', amount_calls: 3000, remaining_calls: 0, expires_at: days(80), created_at: days(-10) },
    { id: 'g3', source_type: 'referral', source_id: 'r1', amount_calls: 200, remaining_calls: 20, expires_at: days(25), created_at: days(-5) },
  ];
  user.quota = {
    week_used_calls: 10,
    week_daily_calls: [1, 2, 3, 4, 0, 0, 0],
    month_used_calls: 321,
    month_daily_calls: [5, 10],
    year_used_calls: 4567,
    year_monthly_calls: [100, 200],
  };
  user.referral = {
    referral_code: 'GPT42',
    referral_link: 'https://example.invalid/r/42',
    records: [
      { account: 'a***@x.com', signup_reward_calls: 200, active_reward_calls: 50, recharge_reward_calls: 30, invited_at: '2026-03-07T09:05:00', status: 'granted' },
      { account: 'b***@x.com', signup_reward_calls: 0, active_reward_calls: 0, invited_at: '2026-03-08T10:00:00', status: 'pending_review' },
      { account: 'c***@x.com', signup_reward_calls: 200, active_reward_calls: 0, recharge_reward_calls: 0, invited_at: '2026-03-09T11:00:00', status: 'completed_waiting' },
    ],
  };
}

const open = (page: Page, label: string) => nav(page).getByRole('button', { name: label, exact: true }).click();
const ordersRow = (page: Page) => page.locator('tr.ox-order-row');

async function checkout(app: TestApp, visit: Visit): Promise<void> {
  const { page } = app;
  await open(page, '额度包');
  await expect.poll(() => step(page)).toBe('packages');

  // An automatically confirmed order to its success.
  await button(page, '选择标准包').click();
  await expect.poll(() => step(page)).toBe('payment');
  await page.locator('.ox-pay-amount').waitFor();
  await visit(page, 'payment');
  const created = [...app.gateway.state.orders.values()].at(-1)!;
  await scenario(app, created.id, 'paid');
  await expect.poll(() => step(page)).toBe('success');
  await page.locator('.ox-quota-change-figures').waitFor();
  await visit(page, 'purchase success');
  await button(page, '继续购买额度包').click();

  // The QR past its settlement time.
  await billing(app, { settlement_ms: 4_000 });
  await page.locator('.ox-metered-row').first().getByRole('button', { name: '选择' }).click();
  await page.locator('.ox-pay-expired').waitFor({ timeout: 10_000 });
  await visit(page, 'payment expired');
  await billing(app, { settlement_ms: 30 * 60_000 });
  await button(page, '稍后再付').click();
  await expect.poll(() => step(page)).toBe('packages');

  // An order the gateway refuses to create.
  await script(app, { method: 'POST', path: '/api/billing/orders', status: 503, body: { error: { message: 'Payment channel down' } } });
  await button(page, '选择畅聊包').click();
  await expect.poll(() => heading(page)).toBe('订单未生成');
  await visit(page, 'order failed');
}

async function proofCheckout(app: TestApp, proofId: string, visit: Visit): Promise<void> {
  const { page } = app;
  await open(page, '我的订单');
  await expect.poll(() => ordersRow(page).count()).toBeGreaterThan(10);
  await page.locator(`tr[data-order="${proofId}"]`).getByRole('button', { name: '继续支付' }).click();
  await expect.poll(() => step(page)).toBe('payment');
  await page.locator('.ox-proof-upload').waitFor();
  await visit(page, 'proof payment');
  await page.locator('.ox-proof-upload input[type=file]').setInputFiles({ name: 'bill.png', mimeType: 'image/png', buffer: screenshot(200) });
  await page.getByLabel('我已确认付款金额和套餐信息无误').check();
  await visit(page, 'proof chosen');
  await billing(app, { proof_outcome: 'reject', proof_reasons: ['Amount differs', 'No transaction number'] });
  await button(page, '我已付款，提交确认').click();
  await expect.poll(() => step(page)).toBe('exception');
  await visit(page, 'purchase exception');
  await billing(app, { proof_outcome: 'review' });
  await button(page, '重新上传账单截图').click();
  await expect.poll(() => step(page)).toBe('payment');
  await button(page, '我已付款，提交确认').click();
  await expect.poll(() => step(page)).toBe('confirming');
  await visit(page, 'payment confirming');
  await expect.poll(() => app.gateway.state.orders.get(proofId)?.status).toBe('confirming');
  await scenario(app, proofId, 'paid');
  await expect.poll(() => step(page)).toBe('success');
  await page.locator('.ox-result-hero p').waitFor();
  await visit(page, 'proof success');
}

async function orders(app: TestApp, visit: Visit): Promise<void> {
  const { page } = app;
  await open(page, '我的订单');
  await expect.poll(() => ordersRow(page).count()).toBeGreaterThan(10);
  await visit(page, 'orders');
  // Scrolled halfway: rows pass under the table's sticky header.
  await page.locator('.ox-orders .ox-table-body').evaluate((body) => {
    body.scrollTop = (body.scrollHeight - body.clientHeight) / 2;
  });
  await visit(page, 'orders scrolled');
  await page.locator('.ox-orders .ox-table-body').evaluate((body) => (body.scrollTop = 0));
  await button(page, '管理').click();
  await button(page, '全选').click();
  await visit(page, 'orders selected');
  await button(page, '删除所选').click();
  await page.getByRole('alertdialog').waitFor();
  await visit(page, 'delete orders dialog');
  await page.keyboard.press('Escape');
  await button(page, '完成').click();
}

async function help(app: TestApp, visit: Visit): Promise<void> {
  const { page } = app;
  await open(page, '帮助中心');
  await page.locator('.ox-faq-entry summary').nth(1).click();
  await page.locator('.ox-faq-entry').nth(4).locator('summary').click();
  await visit(page, 'help answers');
  await page.getByRole('tab', { name: '联系客服' }).click();
  await expect.poll(() => page.locator('.ox-request-item').count()).toBe(2);
  await page.locator('.ox-request-item').filter({ hasText: 'Payment missing' }).click();
  await page.locator('.ox-thread-message').first().waitFor();
  await page.locator('.ox-contact-form').getByRole('button', { name: '发送给我们' }).click();
  await page.locator('.ox-contact-form [role="alert"]').waitFor();
  await visit(page, 'help thread');
}

/** A fresh app signed in to an account with every record the walk shows; `walk` goes on in it. */
async function seededAccount(browser: Browser, walk: (app: TestApp, proofId: string) => Promise<void>): Promise<void> {
  const app = await startWalkApp(browser);
  try {
    const { page, gateway } = app;
    gateway.state.addUser(EMAIL, 'pw');
    seedAccount(app);
    const proofId = await seedAllOrders(app);
    seedRequests(app);
    await app.open();
    await page.getByLabel('邮箱', { exact: true }).fill(EMAIL);
    await page.getByLabel('密码', { exact: true }).fill('pw');
    await button(page, '登录').click();
    await page.locator('.ox-shell').waitFor();
    await expect.poll(() => gateway.requests.some((r) => r.path === '/api/me/events')).toBe(true);
    await walk(app, proofId);
  } finally {
    await app.close();
  }
}

/** Every page of the signed-in layout. */
const signedInPages = (browser: Browser, visit: Visit) =>
  seededAccount(browser, async (app) => {
    const { page } = app;
    const items = page.locator('.ox-nav-item');
    const count = await items.count();
    for (let i = 0; i < count; i++) {
      await items.nth(i).click();
      const view = (await page.locator('.ox-shell').getAttribute('data-page')) ?? `page ${i}`;
      await visit(page, view);
      // The usage by month and by year.
      if (view === 'quota') {
        for (const period of [1, 2]) {
          await page.locator('.ox-usage-card .ox-segmented button').nth(period).click();
          await visit(page, `quota period ${period}`);
        }
      }
    }
  });

/** The account panel with its sign-out question, the orders and the help threads. */
const accountOrdersHelp = (browser: Browser, visit: Visit) =>
  seededAccount(browser, async (app) => {
    const { page } = app;
    // Over the navigation's last page, where the walk through the pages ends.
    await page.locator('.ox-nav-item').last().click();
    await button(page, '我的账号').click();
    await visit(page, 'account panel');
    await page.locator('.ox-account-panel button').last().click();
    await page.getByRole('alertdialog').waitFor();
    await visit(page, 'sign-out dialog');
    await page.keyboard.press('Escape');

    await orders(app, visit);
    await help(app, visit);
  });

/** The checkout steps, automatically confirmed and with a payment proof. */
const purchases = (browser: Browser, visit: Visit) =>
  seededAccount(browser, async (app, proofId) => {
    await checkout(app, visit);
    await proofCheckout(app, proofId, visit);
  });

async function homeViews(browser: Browser, visit: Visit): Promise<void> {
  const site = await startStaticServer(galleryDir());
  const context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 1200, height: 800 }, reducedMotion: 'reduce' });
  try {
    const page = await context.newPage();
    await page.goto(`${site.origin}/index.html`);
    for (const [view, records] of HOME_VIEWS) {
      // In the signed-in layout, beside the sidebar, as the program draws it.
      await page.evaluate((r) => (window as unknown as { __renderHome(r: unknown, framed: boolean): void }).__renderHome(r, true), { ...HOME_BASE, ...records });
      await page.locator('#root h1').first().waitFor();
      await visit(page, `home: ${view}`);
    }
  } finally {
    await context.close();
    await site.close();
  }
}

/**
 * The parts of the walk, longest first (the checkout waits longest on the app's own timers); the
 * WeChat page is a part of its own as the account's states alone are as long as any other part.
 * CTest's six entries walk one part each, the first one with the short sign-in card beside it.
 */
const PARTS = [purchases, accountStates, accountOrdersHelp, homeViews, signedInPages, weixinStates, signedOut];

/**
 * The parts this run walks: all of them, or with OXTAVEN_WALK_SHARD="i/n" (CTest runs a long walk
 * as n entries) the i-th of every n parts.
 */
function partsToWalk(): typeof PARTS {
  const shard = process.env.OXTAVEN_WALK_SHARD;
  if (!shard) return PARTS;
  const match = /^(\d+)\/(\d+)$/.exec(shard);
  const [index, count] = match ? [Number(match[1]), Number(match[2])] : [0, 0];
  if (index < 1 || index > count) throw new Error(`OXTAVEN_WALK_SHARD must be i/n with 1 <= i <= n, not ${shard}`);
  return PARTS.filter((_part, k) => k % count === index - 1);
}

/** How many parts walk side by side in one browser: more would only crowd a busy machine. */
const SIDE_BY_SIDE = 3;

/**
 * Runs `visit` at every state: the sign-in card, the signed-in layout's pages, its account panel,
 * orders and help threads, the checkout, the account's own states with the WeChat page, and the
 * home views (or this run's share of these parts). Each part walks in a page and an app of its
 * own, a few side by side, so `visit` is called for several pages at once (each page's calls in
 * their order); it ends when all parts have, failing with the first part's failure.
 */
export async function walkStates(browser: Browser, visit: Visit): Promise<void> {
  const waiting = [...partsToWalk()];
  const failures: unknown[] = [];
  const walker = async () => {
    for (let part = waiting.shift(); part; part = waiting.shift()) await part(browser, visit).catch((error: unknown) => void failures.push(error));
  };
  await Promise.all(Array.from({ length: SIDE_BY_SIDE }, walker));
  if (failures.length) throw failures[0];
}

/** One Chromium for a file that walks the states, started once the UI and the home-view page are built. */
export function walkBrowser(): () => Browser {
  let browser: Browser | undefined;
  beforeAll(async () => {
    distDir();
    galleryDir();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  return () => browser!;
}
