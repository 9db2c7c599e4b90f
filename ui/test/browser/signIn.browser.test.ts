import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { useBrowser, type TestApp } from './harness';
import { APPEARANCE_CALLS } from './mockBridge';

const files = useBrowser();

const startTestApp = () => files.startApp();
/** The element's text, or null while it is not there (for polls). */
const text = (locator: Locator) => locator.textContent({ timeout: 5000 }).catch(() => null);

const field = (page: Page, label: string) => page.getByLabel(label, { exact: true });
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const message = (page: Page) => page.locator('.ox-signin-message');
const signedInAs = (page: Page) => page.locator('.ox-account-email');

async function logIn(page: Page, email: string, password: string, remember = false) {
  await field(page, '邮箱').fill(email);
  await field(page, '密码').fill(password);
  if (remember) await page.getByLabel('记住密码').check();
  await button(page, '登录').click();
}

/** An app signed in as user@example.com. */
async function signedInApp(): Promise<TestApp> {
  const started = await startTestApp();
  started.gateway.state.addUser('user@example.com', 'pw');
  await started.open();
  await logIn(started.page, 'user@example.com', 'pw');
  await expect.poll(() => signedInAs(started.page).count()).toBe(1);
  return started;
}

/** Scripts the fake gateway's next answer through its test control. */
const script = (a: TestApp, answer: Record<string, unknown>) =>
  fetch(`${a.gateway.origin}/__test/script`, { method: 'POST', body: JSON.stringify(answer) });

/** Signs out through the account entry and its confirmation. */
async function signOut(page: Page) {
  await button(page, '我的账号').click();
  await button(page, '退出登录').click();
  await page.getByRole('alertdialog').getByRole('button', { name: '退出登录', exact: true }).click();
}

const loginRequests = (a: TestApp) => a.gateway.requests.filter((r) => r.path === '/api/auth/login');

/** Remembers a valid session for a new user and opens the page while the gateway drops its state fetch. */
async function openRememberedWhileUnreachable(a: TestApp) {
  const device = a.gateway.state.newDevice(a.gateway.state.addUser('user@example.com', 'pw'));
  a.bridge.rememberedSession = {
    session: { userId: device.user_id, deviceId: device.device_id, deviceToken: device.device_token, displayToken: '••••', accountEmail: null },
    lastUsedAt: Date.now(),
  };
  await script(a, { method: 'GET', path: '/api/me/state', drop: true });
  await a.open();
}

describe('sign-in card', () => {
  it('registers with an e-mail code and stores the session in the keychain', async () => {
    const app = await startTestApp();
    const { page, gateway, bridge } = app;
    await app.open();
    await button(page, '切换到注册').click();
    await expect.poll(() => text(page.getByRole('heading', { level: 2 }))).toBe('创建账号');

    await field(page, '邮箱').fill('not-an-address');
    await button(page, '获取验证码').click();
    await expect.poll(() => text(message(page))).toBe('请输入有效的邮箱地址');
    expect(gateway.requests).toHaveLength(0);

    await field(page, '邮箱').fill('new@example.com');
    await button(page, '获取验证码').click();
    // The gateway gives the code 300 seconds; the button counts down from 60.
    await expect.poll(() => text(page.locator('.ox-code-field button'))).toMatch(/^(60|5\d) 秒$/);
    const code = gateway.state.registrationCodes.get('new@example.com')!;
    await field(page, '邮箱验证码').fill(`a${code.slice(0, 3)}x${code.slice(3)}99`);
    expect(await field(page, '邮箱验证码').inputValue()).toBe(code);

    await field(page, '密码').fill('pass-word-1');
    await field(page, '确认密码').fill('pass-word-2');
    await button(page, '注册').click();
    await expect.poll(() => text(message(page))).toBe('两次输入的密码不一致');
    await field(page, '确认密码').fill('pass-word-1');
    await field(page, '邀请码').fill('  GPT42 ');
    await button(page, '注册').click();
    await expect.poll(() => text(signedInAs(page))).toBe('new@example.com');

    const [login] = loginRequests(app);
    expect(login.body).toMatchObject({
      identifier: 'new@example.com',
      password: 'pass-word-1',
      mode: 'register',
      verification_code: code,
      invite_code: 'GPT42',
      stable_device_id: bridge.deviceId,
    });
    expect((login.body as { install_id: string }).install_id).toMatch(/^oxtaven_codex_install_[0-9a-f-]{36}$/);
    expect(bridge.names()).toContain('stable_device_id');
    expect(bridge.names()).not.toContain('save_saved_login');
    expect(bridge.rememberedSession).toMatchObject({ session: { userId: expect.any(String), accountEmail: 'new@example.com' }, lastUsedAt: expect.any(Number) });
    expect(await page.evaluate(() => localStorage.getItem('oxtaven_login_history_v1'))).toBe('["new@example.com"]');
    expect(await page.evaluate(() => localStorage.getItem('oxtaven_remembered_session_v1'))).toBeNull();
  });

  it('logs in with a remembered password, fills it again later, and forgets it when unticked', async () => {
    const app = await startTestApp();
    const { page, gateway, bridge } = app;
    gateway.state.addUser('user@example.com', 'correct horse');
    await app.open();

    await logIn(page, 'user@example.com', 'wrong');
    await expect.poll(() => text(message(page))).toBe('邮箱或密码错误');

    await logIn(page, 'User@Example.com ', 'correct horse', true);
    await expect.poll(() => text(signedInAs(page))).toBe('user@example.com');
    expect(bridge.savedLogins.get('user@example.com')).toBe('correct horse');

    await signOut(page);
    await field(page, '邮箱').fill('user@example.com');
    await button(page, '填入已保存密码').click();
    await expect.poll(() => field(page, '密码').inputValue()).toBe('correct horse');
    expect(await page.getByLabel('记住密码').isChecked()).toBe(true);

    // Another identifier never keeps a filled password.
    await field(page, '邮箱').fill('other@example.com');
    expect(await field(page, '密码').inputValue()).toBe('');
    expect(await button(page, '填入已保存密码').count()).toBe(0);

    await logIn(page, 'user@example.com', 'correct horse');
    await expect.poll(() => signedInAs(page).count()).toBe(1);
    expect(bridge.savedLogins.has('user@example.com')).toBe(false);
    expect(bridge.names().filter((n) => n === 'delete_saved_login')).toHaveLength(1);
  });

  it('sends one login request for a double submit, and fails the sign-in when the password cannot be saved', async () => {
    const app = await startTestApp();
    const { page, gateway, bridge } = app;
    gateway.state.addUser('user@example.com', 'pw');
    bridge.fail('save_saved_login', '无法安全保存密码');
    await app.open();
    await field(page, '邮箱').fill('user@example.com');
    await field(page, '密码').fill('pw');
    await page.getByLabel('记住密码').check();
    // Two submissions in the same instant, before the page could disable its button.
    await page.evaluate(() => {
      const form = document.querySelector('form')!;
      form.requestSubmit();
      form.requestSubmit();
    });
    await expect.poll(() => text(message(page))).toBe('登录失败');
    expect(loginRequests(app)).toHaveLength(1);
    // The new device session is logged out again, and nothing was stored.
    await expect.poll(() => gateway.requests.some((r) => r.path === '/api/auth/logout')).toBe(true);
    expect(gateway.state.devices.size).toBe(0);
    expect(bridge.rememberedSession).toBeNull();
  });

  it('resets a password with an e-mail code', async () => {
    const app = await startTestApp();
    const { page, gateway } = app;
    gateway.state.addUser('user@example.com', 'old password');
    await app.open();
    await button(page, '忘记密码？使用邮箱验证码找回').click();
    await field(page, '邮箱').fill('user@example.com');
    await button(page, '获取验证码').click();
    await expect.poll(() => text(message(page))).toBe('如果该邮箱已注册，验证码已发送，请查收邮件');

    await field(page, '邮箱验证码').fill('000000');
    await field(page, '密码').fill('short');
    await button(page, '重置密码').click();
    await expect.poll(() => text(message(page))).toBe('新密码至少需要 8 位');
    await field(page, '密码').fill('new password');
    await button(page, '重置密码').click();
    const code = gateway.state.resetCodes.get('user@example.com')!;
    if (code !== '000000') await expect.poll(() => text(message(page))).toBe('验证码错误或已过期');

    await field(page, '邮箱验证码').fill(code);
    await button(page, '重置密码').click();
    await expect.poll(() => text(message(page))).toBe('密码已重置，请使用新密码登录');
    expect(await page.getByRole('heading', { level: 2 }).textContent()).toBe('欢迎回来');
    await logIn(page, 'user@example.com', 'new password');
    await expect.poll(() => signedInAs(page).count()).toBe(1);
  });

  it('shows the network error texts', async () => {
    const app = await startTestApp();
    const { page, gateway } = app;
    gateway.state.addUser('user@example.com', 'pw');
    await app.open();
    gateway.requests.length = 0;
    await script(app, { method: 'POST', path: '/api/auth/login', drop: true });
    await logIn(page, 'user@example.com', 'pw');
    await expect.poll(() => text(message(page))).toBe('登录失败，无法连接服务器，请检查网络后重试');

    await script(app, { method: 'POST', path: '/api/auth/login', status: 503, body: '<html>busy</html>' });
    await button(page, '登录').click();
    await expect.poll(() => text(message(page))).toBe('LLM API request failed (503)');
  });
});

describe('session restore', () => {
  it('restores the session after a reload without showing the sign-in card', async () => {
    const app = await signedInApp();
    const { page, gateway, bridge } = app;
    const token = (bridge.rememberedSession as { session: { deviceToken: string } }).session.deviceToken;

    // The signed-in page first finishes what it started (its proxy sync among them), so that a late
    // call of it is not taken for one of the restored page's: no new call for half a second.
    for (let seen = -1, still = 0; still < 5; await page.waitForTimeout(100)) {
      still = bridge.calls.length === seen ? still + 1 : 0;
      seen = bridge.calls.length;
    }
    bridge.calls.length = 0;
    gateway.requests.length = 0;
    await page.reload();
    await expect.poll(() => text(signedInAs(page))).toBe('user@example.com');
    // The appearance code talks to the window on its own (and the page before the reload may still
    // be reporting its sidebar).
    expect(bridge.names().filter((n) => !APPEARANCE_CALLS.has(n))[0]).toBe('load_persisted_session');
    expect(gateway.requests.find((r) => r.path === '/api/me/state')?.authorization).toBe(`Bearer ${token}`);
    expect(gateway.requests.some((r) => r.path === '/api/auth/login')).toBe(false);
  });

  it('forgets a session the gateway refuses and shows the sign-in card', async () => {
    const app = await startTestApp();
    const { page, bridge } = app;
    bridge.rememberedSession = {
      session: { userId: 'u', deviceId: 'd', deviceToken: 'oxt_revoked_token', displayToken: 'oxt_re...oken', accountEmail: 'x@example.com' },
      lastUsedAt: Date.now() - 1000,
    };
    await app.open();
    await expect.poll(() => text(page.getByRole('heading', { level: 2 }))).toBe('欢迎回来');
    await expect.poll(() => bridge.rememberedSession).toBeNull();
    expect(bridge.names()).toContain('clear_persisted_session');
  });

  it('keeps the session when the gateway cannot be reached and reconnects on demand', async () => {
    const app = await startTestApp();
    const { page, bridge } = app;
    await openRememberedWhileUnreachable(app);
    await expect.poll(() => text(page.locator('.ox-restore-title'))).toBe('暂时连接不上');
    expect(await page.locator('.ox-restore-text').textContent()).toBe('暂时无法连接，请检查网络后重试');
    expect(bridge.rememberedSession).not.toBeNull();

    await button(page, '重新连接').click();
    // The e-mail comes from the account state when the stored session had none.
    await expect.poll(() => text(signedInAs(page))).toBe('user@example.com');
    await expect.poll(() => (bridge.rememberedSession as { session: { accountEmail: unknown } }).session.accountEmail).toBe('user@example.com');
  });
});

describe('sign-out', () => {
  it('stops the WeChat connection first, and stays signed in when it cannot', async () => {
    const app = await signedInApp();
    const { page, gateway, bridge } = app;

    bridge.fail('weixin_connect_logout_stop', '微信连接尚未停止，请稍后重试退出登录。');
    await signOut(page);
    await expect.poll(() => text(page.locator('.ox-sign-out-error'))).toBe('微信连接尚未停止，请稍后重试退出登录。');
    expect(bridge.rememberedSession).not.toBeNull();
    expect(gateway.state.devices.size).toBe(1);

    bridge.answer('weixin_connect_logout_stop', () => null);
    bridge.calls.length = 0;
    await signOut(page);
    await expect.poll(() => text(page.getByRole('heading', { level: 2 }))).toBe('欢迎回来');
    expect(await field(page, '邮箱').inputValue()).toBe('');
    await expect.poll(() => bridge.rememberedSession).toBeNull();
    expect(bridge.names().slice(0, 2)).toEqual(['weixin_connect_logout_stop', 'clear_persisted_session']);
    await expect.poll(() => gateway.state.devices.size).toBe(0);
  });
});

describe('while signed in', () => {
  it('follows the state stream: an event refreshes the account state, a closed stream reconnects', async () => {
    const app = await signedInApp();
    const { gateway } = app;
    const count = (path: string) => gateway.requests.filter((r) => r.path === path).length;
    await expect.poll(() => count('/api/me/events')).toBe(1);
    // The sign-in's own refreshes (the start, the window's focus) land first, as they do before a
    // user's next action; on a crowded machine one can reach the gateway after the stream opened.
    let states = -1;
    await expect
      .poll(async () => {
        const before = count('/api/me/state');
        await new Promise((settled) => setTimeout(settled, 500));
        states = count('/api/me/state');
        return states > 0 && states === before;
      })
      .toBe(true);
    await fetch(`${gateway.origin}/__test/events/emit`, { method: 'POST', body: JSON.stringify({ event: 'state.changed' }) });
    await expect.poll(() => count('/api/me/state')).toBe(states + 1);
    await fetch(`${gateway.origin}/__test/events/close`, { method: 'POST' });
    await expect.poll(() => count('/api/me/events')).toBe(2);
  });
});

describe('outside the window', () => {
  it('calls no command, offers no saved password and keeps no token in local storage', async () => {
    const app = await files.startApp({ native: false });
    const { page, gateway, bridge } = app;
    gateway.state.addUser('user@example.com', 'pw');
    await app.open();
    await logIn(page, 'user@example.com', 'pw');
    await expect.poll(() => text(signedInAs(page))).toBe('user@example.com');
    expect(bridge.calls).toEqual([]);
    expect(await page.evaluate(() => localStorage.getItem('oxtaven_remembered_session_v1'))).toBeNull();

    await page.reload();
    await field(page, '邮箱').fill('user@example.com');
    expect(await button(page, '填入已保存密码').count()).toBe(0);
  });
});

describe('sign-in card in other languages', () => {
  const inEnglish = async () => {
    const app = await startTestApp();
    await app.context.addInitScript(() => localStorage.setItem('oxtaven_ui_language_v1', 'en'));
    return app;
  };

  it('names the failed step before a gateway text it cannot translate', async () => {
    const app = await inEnglish();
    const { page } = app;
    app.gateway.state.addUser('user@example.com', 'pw');
    await app.open();
    await page.locator('input[type="email"]').fill('user@example.com');
    await page.locator('input[type="password"]').first().fill('wrong');
    await page.locator('.ox-signin-submit').click();
    await expect.poll(() => text(message(page))).toBe('Sign-in failed: 邮箱或密码错误');
    // A failure the dictionaries know is shown alone.
    await page.context().setOffline(true);
    await page.locator('.ox-signin-submit').click();
    await expect.poll(() => text(message(page))).toBe('Sign-in failed: cannot reach the server. Check your network and try again');
  });

  it('says in the failed restore what failed and what to do, each once', async () => {
    const app = await inEnglish();
    const { page } = app;
    await openRememberedWhileUnreachable(app);
    await expect.poll(() => text(page.locator('.ox-restore-title'))).toBe('Connection problem');
    expect(await text(page.locator('.ox-restore-text'))).toBe('Cannot connect right now. Check your network and try again');
  });
});
