// The states of the signed-in window that only a particular machine or account brings about: the
// self-update offer with its download and failure, a ChatGPT update the native side refused, the
// account popover, both account questions, the offline notice, the own-login manager's restore
// card, the low-quota toast on a quota nobody topped up, and every state of the WeChat page.
import type { Browser, Page } from 'playwright-core';
import { expect } from 'vitest';
import { button, nav } from './billing';
import { FakeWeixin } from './fakeWeixin';
import type { TestApp } from './harness';
import { MockBridge, NO_UPDATE } from './mockBridge';
import { submitSignIn } from './signedIn';
import { startWalkApp, type Visit } from './states';

const EMAIL = 'walker@example.com';
// Empty release notes: the card shows the program's own line for them.
const SELF_UPDATE = { rid: 9, currentVersion: '0.1.24', version: '0.1.25', notes: '', date: null };
const CHATGPT_UPDATE = { ...NO_UPDATE, updateAvailable: true, latestVersion: '26.2.0', latestBuild: 2602, downloadSize: 157_286_400 };
const OWN_ACCOUNT = { mode: 'none', ownLogin: true, ownAccountName: 'me@example.com' };

const open = (page: Page, label: string) => nav(page).getByRole('button', { name: label, exact: true }).click();

async function signIn(app: TestApp): Promise<void> {
  const { page, gateway, bridge } = app;
  gateway.state.addUser(EMAIL, 'pw');
  // Nothing bought: the monthly quota alone, low enough for the reminder.
  gateway.state.findUser(EMAIL)!.usage.monthly_remaining_calls = 50;
  bridge.answerShell('updater.check', () => SELF_UPDATE);
  bridge.answer('check_codex_update', () => CHATGPT_UPDATE);
  bridge.fail('update_codex_app', '镜像中的最新版本已经变化，请重新检查更新');
  bridge.answer('codex_account_status', () => OWN_ACCOUNT);
  bridge.answer('switch_codex_to_own_account', () => ({ ...OWN_ACCOUNT, mode: 'own' }));
  bridge.answer('sign_out_own_chatgpt_account', () => ({ mode: 'oxtaven', ownLogin: false, ownAccountName: null }));
  // A choice on record, so that an own login in Codex raises the question instead of being overwritten.
  await page.addInitScript(() => {
    if (!sessionStorage.getItem('seeded')) localStorage.setItem('oxtaven_chatgpt_account_v1', 'oxtaven');
    sessionStorage.setItem('seeded', '1');
  });
  await app.open();
  await submitSignIn(page, EMAIL);
  await page.locator('.ox-shell').waitFor();
}

/** The ChatGPT update the mirror refused, the account popover, the two questions and the offline notice. */
async function home(app: TestApp, visit: Visit): Promise<void> {
  const { page, bridge } = app;
  await page.locator('.ox-update-card').waitFor();
  await button(page, '一键更新 ChatGPT').click();
  await page.locator('.ox-failure-panel .ox-home-lead').waitFor();
  await visit(page, 'home: update refused, self-update offered');
  await page.getByRole('button', { name: /继续使用当前版本/ }).click();
  await page.locator('.ox-account-line').waitFor();

  await button(page, '切换账号').click();
  await page.getByRole('dialog', { name: '切换 ChatGPT 使用的账号' }).waitFor();
  await visit(page, 'account popover');
  await page.keyboard.press('Escape');

  await button(page, '打开 ChatGPT').click();
  const question = page.getByRole('alertdialog');
  await question.getByRole('button', { name: '继续使用该账号' }).waitFor();
  await visit(page, 'own-account dialog');
  await question.getByRole('button', { name: '继续使用该账号' }).click();
  await expect.poll(() => bridge.names().includes('open_codex_app')).toBe(true);

  bridge.answer('probe_openai_config_direct', () => false);
  await button(page, '打开 ChatGPT').click();
  await question.getByRole('button', { name: '仍然打开' }).waitFor();
  await visit(page, 'offline dialog');
  await question.getByRole('button', { name: '仍然打开' }).click();
  await page.locator('.ox-offline-notice').waitFor();
  await visit(page, 'home: offline notice');
}

/** The self-update card downloading, then failed. */
async function selfUpdate(app: TestApp, visit: Visit): Promise<void> {
  const { page, bridge } = app;
  let fail!: () => void;
  bridge.answer('set_self_update_active', () => null);
  bridge.answerShell('updater.downloadAndInstall', () => new Promise((_resolve, reject) => (fail = () => reject('network down'))));
  await button(page, '立即更新').click();
  await page.locator('.ox-update-card-progress-fill').waitFor();
  await MockBridge.emit(page, `updater://download/${SELF_UPDATE.rid}`, { event: 'Started', data: { contentLength: 2000 } });
  await MockBridge.emit(page, `updater://download/${SELF_UPDATE.rid}`, { event: 'Progress', data: { chunkLength: 900 } });
  await visit(page, 'self-update downloading');
  fail();
  await button(page, '重新更新').waitFor();
  await visit(page, 'self-update failed');
}

/** The settings card with the offline notice, then the restore card once the own login is deleted. */
async function settings(app: TestApp, visit: Visit): Promise<void> {
  const { page } = app;
  await open(page, '设置');
  const card = page.locator('.ox-account-card');
  await card.locator('.ox-offline-notice').waitFor();
  await card.getByRole('button', { name: '管理' }).click();
  const manager = page.getByRole('group', { name: '管理我的 ChatGPT 账号' });
  await manager.getByRole('button', { name: '删除 ChatGPT 账号' }).click();
  await visit(page, 'settings: offline notice, delete question');
  // Once deleted, Codex reports no own login any more.
  app.bridge.answer('codex_account_status', () => ({ mode: 'oxtaven', ownLogin: false, ownAccountName: null }));
  await manager.getByRole('button', { name: '确定删除' }).click();
  await manager.getByRole('button', { name: '重新添加我的 ChatGPT 账号' }).waitFor();
  await visit(page, 'settings: restore card');
}

/**
 * The WeChat page: a code to scan, an expired code, a failed code, the running connection, a
 * failed stop, the stopping and the stopped connection, and a refused start.
 */
async function weixin(app: TestApp, weixin: FakeWeixin, visit: Visit): Promise<void> {
  const { page } = app;
  const card = page.locator('.ox-weixin-card');
  const refresh = () => card.getByRole('button', { name: '刷新二维码' }).click();
  weixin.failNext.set('weixin_connect_qr_start', '生成微信登录二维码失败：微信二维码响应格式无效');
  await open(page, '微信连接');
  await card.locator('.ox-weixin-qr.is-failed').waitFor();
  await visit(page, 'weixin: code failed');
  await refresh();
  await card.locator('.ox-weixin-qr img').waitFor();
  await visit(page, 'weixin: scan');
  weixin.qrState = 'expired';
  await card.locator('.ox-weixin-qr.is-expired').waitFor();
  await visit(page, 'weixin: code expired');
  await refresh();
  await card.locator('.ox-weixin-qr img').waitFor();
  weixin.qrState = 'confirmed';
  await page.locator('.ox-weixin-card[data-state="running"]').waitFor();
  await visit(page, 'weixin: running');
  // A stop the native side could not make: the running connection again, with the failure under it.
  weixin.failNext.set('weixin_connect_stop', '');
  await card.getByRole('button', { name: '停止连接' }).click();
  await card.getByRole('status').filter({ hasText: '停止连接失败' }).waitFor();
  await visit(page, 'weixin: stop failed');
  // The worker winds down only when told to, so the page holds still while it is looked at.
  weixin.stopReads = Number.MAX_SAFE_INTEGER;
  await card.getByRole('button', { name: '停止连接' }).click();
  await card.getByRole('button', { name: '正在停止…' }).waitFor();
  await visit(page, 'weixin: stopping');
  weixin.stoppingReads = 0;
  await card.getByRole('button', { name: '开始连接' }).waitFor();
  await visit(page, 'weixin: stopped');
  // The worker refuses to start for an account of its own: its message, and the stop it asks for.
  weixin.failNext.set('weixin_connect_start', 'weixin_runtime_error:accountMismatch:微信连接属于其他 Oxtaven 账号，请先停止连接。');
  await card.getByRole('button', { name: '开始连接' }).click();
  await card.getByRole('status').filter({ hasText: '其他 Oxtaven 账号' }).waitFor();
  await visit(page, 'weixin: start refused');
}

/** The account's own states, up to the low-quota toast on the quota page. */
async function account(app: TestApp, visit: Visit): Promise<void> {
  await home(app, visit);
  await selfUpdate(app, visit);
  await settings(app, visit);
  await open(app.page, '我的额度');
  await app.page.locator('.ox-low-quota-toast').waitFor();
  await visit(app.page, 'quota: low-quota toast');
}

/** A fresh app signed in to the walk's account, with a fake WeChat worker; `walk` goes on in it. */
async function signedInAccount(browser: Browser, walk: (app: TestApp, weixinSide: FakeWeixin) => Promise<void>): Promise<void> {
  const app = await startWalkApp(browser);
  try {
    const weixinSide = new FakeWeixin(app.bridge);
    await signIn(app);
    await walk(app, weixinSide);
  } finally {
    await app.close();
  }
}

export const accountStates = (browser: Browser, visit: Visit) => signedInAccount(browser, (app) => account(app, visit));

/** Goes through a state without looking at it. */
const passBy: Visit = async () => {};

/**
 * The WeChat page's states, as the account reaches them after its own states: those are gone
 * through again, unvisited, so that this part walks side by side with the one that visits them.
 */
export const weixinStates = (browser: Browser, visit: Visit) =>
  signedInAccount(browser, async (app, weixinSide) => {
    await account(app, passBy);
    await weixin(app, weixinSide, visit);
  });
