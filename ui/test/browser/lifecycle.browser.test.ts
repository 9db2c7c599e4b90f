// The ChatGPT app's lifecycle and the Codex account choice in the built UI, against the fake
// gateway and the mock bridge: the automatic install with its progress, the update with its
// confirmation, opening with the configuration step, the locale relay switch, and the account
// choice's questions, popover and settings card.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { useBrowser, type TestApp } from './harness';
import { submitSignIn } from './signedIn';
import { CommandFailure, INSTALLED_APP, MockBridge, NO_UPDATE } from './mockBridge';

const files = useBrowser();

const EMAIL = 'user@example.com';
const MISSING = { ...INSTALLED_APP, installed: false, readyForOxtaven: false, downloadRequired: true, currentVersion: null, currentBuild: null, installPath: null };
const OFFER = { ...NO_UPDATE, updateAvailable: true, latestVersion: '26.2.0', latestBuild: 2602, downloadSize: 157_286_400 };
const UPDATED = { ...NO_UPDATE, currentVersion: '26.2.0', currentBuild: 2602, latestVersion: '26.2.0', latestBuild: 2602 };

const text = (locator: Locator) => locator.innerText({ timeout: 5000 }).catch(() => null);
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const heading = (page: Page) => text(page.getByRole('heading', { level: 1 }));
const homeText = (page: Page) => text(page.locator('.ox-content'));
const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);
/** What holds the keyboard focus: its text, or "body" when nothing does. */
const focused = (page: Page) =>
  page.evaluate(() => (document.activeElement && document.activeElement !== document.body ? document.activeElement.textContent?.trim() : 'body'));

/** Signs in as user@example.com; `prepare` scripts the bridge and the page's storage first. */
async function signedIn(prepare: (a: TestApp) => unknown = () => {}, storage: Record<string, string> = {}): Promise<TestApp> {
  const started = await files.startApp();
  started.gateway.state.addUser(EMAIL, 'pw');
  await prepare(started);
  // The root reads the stored choice when it starts, so it is in place before the page's scripts.
  await started.page.addInitScript((items) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    Object.entries(items).forEach(([k, v]) => localStorage.setItem(k, v));
  }, storage);
  await started.open();
  await submitSignIn(started.page, EMAIL);
  await expect.poll(() => started.page.locator('.ox-account-email').count()).toBe(1);
  return started;
}

/** The commands called since sign-in, without the background ones that are not under test. */
function flow(bridge: MockBridge, from = 'stable_device_id'): string[] {
  const names = bridge.names();
  return names.slice(names.lastIndexOf(from) + 1).filter((n) => !['set_native_sidebar_visible', 'save_persisted_session'].includes(n));
}

describe('ChatGPT app lifecycle', () => {
  it('installs a missing app at sign-in with its own progress, then configures Codex for the relay', async () => {
    let release!: () => void;
    const app = await signedIn(({ bridge }) => {
      bridge.answer('detect_codex_installation', () => MISSING);
      release = bridge.hold('install_codex_app');
    });
    const { page, bridge } = app;
    await expect.poll(() => heading(page)).toBe('欢迎使用 Oxtaven');
    await expect.poll(() => text(page.locator('.ox-halo-caption'))).toBe('ChatGPT');
    await expect.poll(() => bridge.lastArgs('install_codex_app')).toBeDefined();
    const requestId = String(bridge.lastArgs('install_codex_app')!.requestId);
    expect(bridge.lastArgs('install_codex_app')).toEqual({ requestId });

    await MockBridge.emit(page, 'codex-install-progress', { requestId: 'install_1', phase: 'downloading', downloadedBytes: 9, totalBytes: 10 });
    await MockBridge.emit(page, 'codex-install-progress', { requestId, phase: 'downloading', downloadedBytes: 52_428_800, totalBytes: 157_286_400 });
    await expect.poll(() => text(page.locator('.ox-halo-status'))).toBe('33%');
    expect(await text(page.locator('.ox-halo-caption'))).toBe('50.0 MB / 150 MB');

    bridge.answer('detect_codex_installation', () => INSTALLED_APP);
    release();
    await expect.poll(() => text(page.locator('.ox-home-title'))).toBe('ChatGPT 已准备就绪');
    expect(flow(bridge)).toEqual(expect.arrayContaining(['install_codex_app', 'is_real_codex_configured', 'write_real_codex_config']));
    const steps = flow(bridge).filter((n) => ['install_codex_app', 'detect_codex_installation', 'is_real_codex_configured', 'write_real_codex_config'].includes(n));
    expect(steps.slice(-4)).toEqual(['install_codex_app', 'detect_codex_installation', 'is_real_codex_configured', 'write_real_codex_config']);
    expect(bridge.lastArgs('write_real_codex_config')).toEqual({
      input: { gateway_base_url: expect.stringMatching(/^http/), model: 'gpt-6-luna', provider: 'Oxtaven', device_token: expect.any(String), allow_real_write: true },
    });
    expect(await stored(page, 'oxtaven_chatgpt_account_v1')).toBe('oxtaven');
    await expect.poll(() => app!.gateway.requests.some((r) => r.path === '/api/referrals/configured')).toBe(true);
  });

  it('shows a failed install, and a repair that succeeds on retry', async () => {
    const app = await signedIn(({ bridge }) => {
      bridge.answer('detect_codex_installation', () => ({ ...INSTALLED_APP, downloadRequired: true }));
      bridge.fail('install_codex_app', '下载安装包失败: 连接被重置');
    });
    const { page, bridge } = app;
    await expect.poll(() => heading(page)).toBe('ChatGPT 安装没有完成');
    expect(bridge.lastArgs('install_codex_app')).toMatchObject({ forceRepair: true });
    bridge.answer('detect_codex_installation', () => INSTALLED_APP);
    bridge.answer('install_codex_app', () => ({ installed: true, appPath: '/Applications/ChatGPT.app', message: '' }));
    await button(page, '重新安装 ChatGPT').click();
    await expect.poll(() => text(page.locator('.ox-home-title'))).toBe('ChatGPT 已准备就绪');
  });

  it('updates from the offer with its progress and confirms the new build', async () => {
    let release!: () => void;
    const app = await signedIn(({ bridge }) => {
      bridge.answer('check_codex_update', () => OFFER);
      release = bridge.hold('update_codex_app', () => {
        bridge.answer('check_codex_update', () => UPDATED);
        return { updated: true };
      });
    });
    const { page, bridge } = app;
    await expect.poll(() => text(page.locator('.ox-status-chip'))).toBe('有新版本可用');
    expect(await homeText(page)).toMatch(/当前版本\s*26\.1\.0[\s\S]*可更新到\s*26\.2\.0/);
    await button(page, '一键更新 ChatGPT').click();
    await expect.poll(() => bridge.lastArgs('update_codex_app')).toBeDefined();
    const args = bridge.lastArgs('update_codex_app')!;
    expect(args).toMatchObject({ expectedFromBuild: 2601, expectedToBuild: 2602, expectedPath: '/Applications/ChatGPT.app' });
    await MockBridge.emit(page, 'codex-update-progress', { requestId: 'another', phase: 'installing', downloadedBytes: null, totalBytes: null, resumedBytes: null });
    await MockBridge.emit(page, 'codex-update-progress', { requestId: args.requestId, phase: 'downloading', downloadedBytes: 2, totalBytes: 3, resumedBytes: 1 });
    await expect.poll(() => text(page.locator('.ox-halo-status'))).toBe('66%');
    release();
    await expect.poll(() => text(page.locator('.ox-home-title'))).toBe('ChatGPT 已准备就绪');
  });

  it('shows a refused update with the native text as its diagnostic', async () => {
    const app = await signedIn(({ bridge }) => {
      bridge.answer('check_codex_update', () => OFFER);
      bridge.fail('update_codex_app', '镜像中的最新版本已经变化，请重新检查更新');
    });
    const { page } = app;
    await expect.poll(() => text(page.locator('.ox-status-chip'))).toBe('有新版本可用');
    await button(page, '一键更新 ChatGPT').click();
    await expect.poll(() => heading(page)).toBe('ChatGPT 更新没有完成');
    expect(await text(page.locator('.ox-failure-panel .ox-home-lead'))).toBe('镜像中的最新版本已经变化，请重新检查更新');
    await page.getByRole('button', { name: /继续使用当前版本/ }).click();
    await expect.poll(() => text(page.locator('.ox-home-title'))).toBe('ChatGPT 已准备就绪');
  });

  it('opens after switching the relay on and configuring; a failed open is retried by "重新配置"', async () => {
    const app = await signedIn(({ bridge }) => void (bridge.codexConfigured = true));
    const { page, bridge } = app;
    // At sign-in the relay is switched on: the agent first, then the reconciliation, then the records.
    await expect.poll(() => stored(page, 'oxtaven_chatgpt_system_proxy_host')).toBe('127.0.0.1');
    const relay = flow(bridge).filter((n) => n.startsWith('set_chatgpt_system_proxy'));
    expect(relay).toEqual(['set_chatgpt_system_proxy_agent', 'set_chatgpt_system_proxy']);
    expect(JSON.parse((await stored(page, 'oxtaven_chatgpt_system_proxy_status_v1'))!)).toMatchObject({ status: 'applied', wanted: true });

    bridge.answer('open_codex_app', () => ({ opened: false }));
    const before = bridge.calls.length;
    await button(page, '打开 ChatGPT').click();
    await expect.poll(() => text(page.locator('.ox-home-lead'))).toBe('ChatGPT 尚未打开，请重试');
    expect(bridge.names().slice(before)).toEqual([
      'set_chatgpt_system_proxy_agent',
      'detect_codex_installation',
      'set_chatgpt_system_proxy',
      'is_real_codex_configured',
      'open_codex_app',
      'detect_codex_installation',
    ]);
    expect(bridge.lastArgs('open_codex_app')).toEqual({ relay: { host: '127.0.0.1', port: 8443, secure: true } });
    bridge.answer('open_codex_app', () => ({ opened: true }));
    await button(page, '重新配置').click();
    await expect.poll(() => text(page.locator('.ox-home-title'))).toBe('ChatGPT 已准备就绪');
    expect(bridge.names().filter((n) => n === 'write_real_codex_config')).toHaveLength(0);
  });
});

describe('Codex account choice', () => {
  it('asks when Codex is signed in to an own account, and opens on it when the user keeps it', async () => {
    const app = await signedIn(
      ({ bridge }) => bridge.answer('codex_account_status', () => ({ mode: 'none', ownLogin: true, ownAccountName: 'me@example.com' })),
      { oxtaven_chatgpt_account_v1: 'oxtaven' },
    );
    const { page, bridge } = app;
    await button(page, '打开 ChatGPT').click();
    const dialog = page.getByRole('alertdialog');
    await expect.poll(() => text(dialog.locator('h2'))).toBe('ChatGPT 已登录其他账号');
    expect(await text(dialog.locator('p'))).toBe('检测到 ChatGPT 中登录了 me@example.com。要使用 Oxtaven 额度，还是继续使用该账号？');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('使用 Oxtaven 额度');
    await page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(1);
    bridge.answer('switch_codex_to_own_account', () => ({ mode: 'own', ownLogin: true, ownAccountName: 'me@example.com' }));
    await dialog.getByRole('button', { name: '继续使用该账号' }).click();
    await expect.poll(() => bridge.names().includes('open_codex_app')).toBe(true);
    const names = bridge.names();
    expect(names.slice(names.indexOf('switch_codex_to_own_account'))).toEqual(['switch_codex_to_own_account', 'open_codex_app']);
    expect(names).not.toContain('write_real_codex_config');
    expect(await stored(page, 'oxtaven_chatgpt_account_v1')).toBe('own');
    await expect.poll(() => text(page.locator('.ox-account-current b'))).toBe('me@example.com');
  });

  it('on the own account without a connection asks first, and can switch to the relay account and open', async () => {
    const app = await signedIn(
      ({ bridge }) => {
        bridge.answer('probe_openai_config_direct', () => false);
        bridge.answer('codex_account_status', () => ({ mode: 'own', ownLogin: true, ownAccountName: null }));
      },
      { oxtaven_chatgpt_account_v1: 'own' },
    );
    const { page, bridge } = app;
    await expect.poll(() => text(page.locator('.ox-account-current b'))).toBe('我自己的 ChatGPT 账号');
    await button(page, '打开 ChatGPT').click();
    const dialog = page.getByRole('alertdialog');
    await expect.poll(() => text(dialog.locator('h2'))).toBe('当前网络连不上 ChatGPT');
    expect(bridge.names().filter((n) => n === 'probe_openai_config_direct')).toHaveLength(2);
    await expect.poll(() => text(page.locator('.ox-offline-notice span'))).toBe('当前网络环境存在问题，你的 ChatGPT 账号可能无法使用，可改用 Oxtaven 额度');
    await dialog.getByRole('button', { name: '切换到 Oxtaven 额度并打开' }).click();
    await expect.poll(() => bridge.names().includes('open_codex_app')).toBe(true);
    const names = bridge.names();
    expect(names.indexOf('write_real_codex_config')).toBeLessThan(names.indexOf('open_codex_app'));
    await expect.poll(() => text(page.locator('.ox-account-current b'))).toBe('Oxtaven 额度');
    expect(await page.locator('.ox-offline-notice').count()).toBe(0);
  });

  it('switches from the popover and reopens ChatGPT; a failed switch keeps the previous account', async () => {
    const app = await signedIn();
    const { page, bridge } = app;
    await button(page, '切换账号').click();
    const popover = page.getByRole('dialog', { name: '切换 ChatGPT 使用的账号' });
    expect(await popover.getByRole('radio').allInnerTexts()).toEqual([
      expect.stringMatching(/Oxtaven 额度\s*使用 Oxtaven 的额度，不需要 ChatGPT 账号/),
      expect.stringMatching(/我自己的 ChatGPT 账号（未登录）\s*切换后在 ChatGPT 中登录你自己的账号/),
    ]);
    bridge.fail('switch_codex_to_own_account', '无法结束 ChatGPT，请重试');
    await popover.getByRole('radio', { name: /我自己的/ }).click();
    await expect.poll(() => text(page.getByRole('alert'))).toBe('无法结束 ChatGPT，请重试');
    expect(await text(page.locator('.ox-account-current b'))).toBe('Oxtaven 额度');
    expect(await popover.count()).toBe(0);

    bridge.answer('switch_codex_to_own_account', () => ({ mode: 'own', ownLogin: false, ownAccountName: null }));
    await button(page, '切换账号').click();
    await page.getByRole('radio', { name: /我自己的/ }).click();
    await expect.poll(() => bridge.names().includes('open_codex_app')).toBe(true);
    await expect.poll(() => text(page.locator('.ox-account-current b'))).toBe('我自己的 ChatGPT 账号（未登录）');
    expect(await stored(page, 'oxtaven_chatgpt_account_v1')).toBe('own');
  });

  it('deletes the own login from the settings card, which hides the own option until it is added back', async () => {
    const app = await signedIn(({ bridge }) => {
      bridge.answer('codex_account_status', () => ({ mode: 'oxtaven', ownLogin: true, ownAccountName: 'me@example.com' }));
      bridge.answer('sign_out_own_chatgpt_account', () => ({ mode: 'oxtaven', ownLogin: false, ownAccountName: null }));
    });
    const { page, bridge } = app;
    await page.getByRole('navigation', { name: 'Oxtaven 导航' }).getByRole('button', { name: '设置' }).click();
    const card = page.locator('.ox-account-card');
    await card.getByRole('button', { name: '管理' }).click();
    const manager = page.getByRole('group', { name: '管理我的 ChatGPT 账号' });
    await expect.poll(() => text(manager.locator('.ox-own-login-head'))).toMatch(/我的 ChatGPT 账号\s*已登录：me@example\.com/);
    await manager.getByRole('button', { name: '删除 ChatGPT 账号' }).click();
    expect(await text(manager.locator('.ox-own-login-confirm p'))).toBe('删除后不再显示这个账号，ChatGPT 将改用 Oxtaven 额度，确定删除？');
    await manager.getByRole('button', { name: '确定删除' }).click();
    await expect.poll(() => text(manager.locator('.ox-own-login-head'))).toMatch(/已从 Oxtaven 删除/);
    expect(bridge.lastArgs('sign_out_own_chatgpt_account')).toEqual({ forget: true });
    expect(await stored(page, 'oxtaven_chatgpt_own_removed_v1')).toBe('1');
    expect(await card.getByRole('radio').count()).toBe(1);
    await manager.getByRole('button', { name: '重新添加我的 ChatGPT 账号' }).click();
    await expect.poll(() => card.getByRole('radio').count()).toBe(2);
    expect(await stored(page, 'oxtaven_chatgpt_own_removed_v1')).toBeNull();
    await card.getByRole('button', { name: '完成' }).click();
    expect(await manager.count()).toBe(0);
  });
});

describe('Codex account choice: failures end with their action, and the focus stays', () => {
  const MANAGE_FAILED = '操作失败，原设置已保留，请稍后重试';

  it('drops the manager’s failure on 取消, before the next question and for a switch; its buttons keep the focus', async () => {
    const signedInOwn = { mode: 'oxtaven', ownLogin: true, ownAccountName: 'me@example.com' };
    let status: Record<string, unknown> = signedInOwn;
    let signOutFails = true;
    const app = await signedIn(({ bridge }) => {
      bridge.answer('codex_account_status', () => status);
      bridge.answer('sign_out_own_chatgpt_account', () => {
        if (signOutFails) throw new CommandFailure('退出失败：钥匙串不可用');
        return (status = { mode: 'oxtaven', ownLogin: false, ownAccountName: null });
      });
    });
    const { page, bridge } = app;
    await page.getByRole('navigation', { name: 'Oxtaven 导航' }).getByRole('button', { name: '设置' }).click();
    const card = page.locator('.ox-account-card');
    await card.getByRole('button', { name: '管理' }).click();
    const manager = page.getByRole('group', { name: '管理我的 ChatGPT 账号' });
    const failure = manager.getByRole('alert');
    await expect.poll(() => text(manager.locator('.ox-own-login-head'))).toMatch(/已登录：me@example\.com/);

    // A failed sign-out: the failure under its question, the focus on the button pressed.
    await manager.getByRole('button', { name: '退出 ChatGPT 账号' }).click();
    expect(await focused(page)).toBe('取消');
    await manager.getByRole('button', { name: '确定退出' }).click();
    await expect.poll(() => text(failure)).toBe(MANAGE_FAILED);
    expect(await focused(page)).toBe('确定退出');
    // 取消 ends it, and the focus goes back to the button that asked.
    await manager.getByRole('button', { name: '取消' }).click();
    expect([await failure.count(), await focused(page)]).toEqual([0, '退出 ChatGPT 账号']);
    // The next question stands alone.
    await manager.getByRole('button', { name: '删除 ChatGPT 账号' }).click();
    expect([await text(manager.locator('.ox-own-login-confirm p')), await failure.count()]).toEqual([
      '删除后不再显示这个账号，ChatGPT 将改用 Oxtaven 额度，确定删除？',
      0,
    ]);
    await manager.getByRole('button', { name: '确定删除' }).click();
    await expect.poll(() => text(failure)).toBe(MANAGE_FAILED);
    expect(await focused(page)).toBe('确定删除');

    // A switch from the card ends it too.
    const release = bridge.hold('switch_codex_to_own_account', () => ({ mode: 'own', ownLogin: true, ownAccountName: 'me@example.com' }));
    await card.getByRole('radio', { name: /me@example\.com/ }).click();
    await expect.poll(() => text(card.getByRole('radio', { name: /me@example\.com/ }))).toMatch(/正在切换，ChatGPT 将自动重新打开…/);
    expect(await failure.count()).toBe(0);
    release();
    await expect.poll(() => card.getByRole('radio', { name: /me@example\.com/ }).getAttribute('aria-checked')).toBe('true');
    await expect.poll(() => bridge.names().includes('open_codex_app')).toBe(true);

    // "确定删除" that goes through: the focus goes to the line that says the result.
    signOutFails = false;
    await manager.getByRole('button', { name: '确定删除' }).click();
    await expect.poll(() => text(manager.locator('.ox-own-login-head'))).toMatch(/已从 Oxtaven 删除/);
    expect(await focused(page)).toBe('已从 Oxtaven 删除');
    await manager.getByRole('button', { name: '重新添加我的 ChatGPT 账号' }).click();
    await expect.poll(() => text(manager.locator('.ox-own-login-head'))).toMatch(/尚未登录/);
    expect(await focused(page)).not.toBe('body');

    // "登录 ChatGPT 账号" keeps the focus while it opens ChatGPT, and after.
    bridge.answer('switch_codex_to_own_account', () => (status = { mode: 'own', ownLogin: false, ownAccountName: null }));
    const opened = bridge.hold('open_codex_app');
    const opens = bridge.names().filter((n) => n === 'open_codex_app').length;
    await manager.getByRole('button', { name: '登录 ChatGPT 账号' }).click();
    await expect.poll(() => bridge.names().filter((n) => n === 'open_codex_app').length).toBe(opens + 1);
    expect(await focused(page)).toBe('正在打开 ChatGPT…');
    opened();
    await expect.poll(() => focused(page)).toBe('登录 ChatGPT 账号');

    // "确定退出" that goes through, once the user signed in to ChatGPT.
    status = { mode: 'own', ownLogin: true, ownAccountName: 'me@example.com' };
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await manager.getByRole('button', { name: '退出 ChatGPT 账号' }).click();
    await manager.getByRole('button', { name: '确定退出' }).click();
    await expect.poll(() => text(manager.locator('.ox-own-login-head'))).toMatch(/尚未登录/);
    expect(await focused(page)).toBe('尚未登录');
  });

  it('drops a failed switch’s alert once a question about another action is asked or the account changed; focus returns to what opened', async () => {
    let writeFails: string | null = null;
    const app = await signedIn(
      ({ bridge }) => {
        bridge.answer('codex_account_status', () => ({ mode: 'none', ownLogin: true, ownAccountName: 'me@example.com' }));
        bridge.answer('probe_openai_config_direct', () => false);
        bridge.answer('write_real_codex_config', () => {
          if (writeFails) throw new CommandFailure(writeFails);
          bridge.codexConfigured = true;
          return { configPath: '/home/u/.codex/config.toml', authPath: '/home/u/.codex/auth.json', backups: [] };
        });
      },
      { oxtaven_chatgpt_account_v1: 'oxtaven' },
    );
    const { page, bridge } = app;
    const line = page.locator('.ox-account-line');
    const alert = line.getByRole('alert');
    const current = () => text(line.locator('.ox-account-current b'));
    const dialog = page.getByRole('alertdialog');
    const popover = page.getByRole('dialog', { name: '切换 ChatGPT 使用的账号' });
    /** Chooses `option` in the popover; the focus goes in on opening and back to "切换账号" after. */
    const choose = async (option: RegExp) => {
      await button(page, '切换账号').click();
      expect(await popover.getByRole('radio', { checked: true }).evaluate((radio) => radio === document.activeElement)).toBe(true);
      await popover.getByRole('radio', { name: option }).click();
      await expect.poll(() => popover.count()).toBe(0);
      expect(await focused(page)).toBe('切换账号');
    };

    // A failed switch, then the conflict question of an open, answered "继续使用该账号".
    bridge.fail('switch_codex_to_own_account', '无法结束 ChatGPT，请重试');
    await choose(/我自己的|me@example/);
    await expect.poll(() => text(alert)).toBe('无法结束 ChatGPT，请重试');
    bridge.answer('switch_codex_to_own_account', () => ({ mode: 'own', ownLogin: true, ownAccountName: 'me@example.com' }));
    await button(page, '打开 ChatGPT').click();
    await expect.poll(() => text(dialog.locator('h2'))).toBe('ChatGPT 已登录其他账号');
    expect(await alert.count()).toBe(0);
    await dialog.getByRole('button', { name: '继续使用该账号' }).click();
    await expect.poll(() => current()).toBe('me@example.com');
    await expect.poll(() => focused(page)).toBe('打开 ChatGPT');
    expect(await alert.count()).toBe(0);

    // A failed switch, then the offline question of an open: the alert goes, the focus comes back.
    writeFails = '写入 Codex 配置失败：磁盘已满';
    await choose(/Oxtaven 额度/);
    await expect.poll(() => text(alert)).toBe('写入 Codex 配置失败：磁盘已满');
    await button(page, '打开 ChatGPT').click();
    await expect.poll(() => text(dialog.locator('h2'))).toBe('当前网络连不上 ChatGPT');
    expect(await alert.count()).toBe(0);
    await dialog.getByRole('button', { name: '仍然打开' }).click();
    await expect.poll(() => focused(page)).toBe('打开 ChatGPT');
    expect(await alert.count()).toBe(0);

    // A failed switch, then the offline notice's switch: the account changes, and the alert is gone.
    await choose(/Oxtaven 额度/);
    await expect.poll(() => text(alert)).toBe('写入 Codex 配置失败：磁盘已满');
    writeFails = null;
    await line.locator('.ox-offline-notice').getByRole('button', { name: '切换到 Oxtaven 额度' }).click();
    await expect.poll(() => current()).toBe('Oxtaven 额度');
    expect([await alert.count(), await line.locator('.ox-offline-notice').count()]).toEqual([0, 0]);
    expect(await focused(page)).not.toBe('body');
  });
});


describe('Codex account questions in Japanese', () => {
  it('keeps both buttons of the own-account question on one line each', async () => {
    const app = await signedIn(
      ({ bridge }) => bridge.answer('codex_account_status', () => ({ mode: 'none', ownLogin: true, ownAccountName: 'me@example.com' })),
      { oxtaven_chatgpt_account_v1: 'oxtaven', oxtaven_ui_language_v1: 'ja' },
    );
    const { page } = app;
    await page.locator('.ox-home-ready .ds-button-primary').click();
    const buttons = page.getByRole('alertdialog').locator('.ox-dialog-actions button');
    await expect.poll(() => buttons.first().innerText()).toMatch(/[\u3040-\u30ff]/);
    const lines = await buttons.evaluateAll((all) =>
      all.map((b) => {
        const range = document.createRange();
        range.selectNodeContents(b);
        return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
      }),
    );
    expect(lines).toEqual([1, 1]);
  });
});
