// The self-update as the signed-in window shows it, against the mock bridge's updater: the offer
// card, "立即更新" with its progress and relaunch, the guard's refusal, defer and the manual check.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { useBrowser, type TestApp } from './harness';
import { submitSignIn } from './signedIn';
import { CommandFailure, MockBridge } from './mockBridge';

const files = useBrowser();

const EMAIL = 'user@example.com';
const OFFER = { rid: 7, currentVersion: '0.1.24', version: '0.1.25', notes: '\n   \n  修复微信连接偶尔断开的问题  \n第二行', date: null };

const text = (locator: Locator) => locator.textContent({ timeout: 5000 }).catch(() => null);
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const card = (page: Page) => page.locator('.ox-update-card');
const versionButton = (page: Page) => page.locator('.ox-version-button');

/** The self-update's native calls in the order they came, but for the checks. */
let timeline: string[] = [];

/** Signs in with the updater answering `check` for every check. */
async function signedIn(check: () => unknown): Promise<TestApp> {
  const started = await files.startApp();
  timeline = [];
  started.gateway.state.addUser(EMAIL, 'pw');
  started.bridge.answerShell('updater.check', check);
  started.bridge.answer('set_self_update_active', (args) => void timeline.push(`set_self_update_active ${args.active}`));
  started.bridge.answer('prepare_app_relaunch', () => void timeline.push('prepare_app_relaunch'));
  started.bridge.answerShell('process.restart', () => void timeline.push('restart'));
  await started.open();
  await submitSignIn(started.page, EMAIL);
  await expect.poll(() => started.page.getByRole('navigation', { name: 'Oxtaven 导航' }).count()).toBe(1);
  return started;
}

describe('self-update', () => {
  it('offers a newer version, follows its download and install, and relaunches', async () => {
    const app = await signedIn(() => OFFER);
    const { page, bridge } = app;
    await expect.poll(() => text(card(page).locator('.ox-update-card-title'))).toBe('Oxtaven v0.1.25');
    expect(await card(page).locator('.ox-update-card-detail').innerText()).toBe('修复微信连接偶尔断开的问题');
    // The card takes the version button's place.
    expect(await versionButton(page).count()).toBe(0);
    // The check asks the plug-in with the 15-second limit.
    expect(bridge.shellCalls.find((c) => c.name === 'updater.check')?.args).toEqual({ timeout: 15000 });

    let finish!: () => void;
    bridge.answerShell('updater.downloadAndInstall', ({ rid }) => {
      timeline.push(`download ${rid}`);
      return new Promise<void>((resolve) => (finish = resolve));
    });
    await button(page, '立即更新').click();
    await expect.poll(() => text(card(page).locator('.ox-update-card-detail'))).toBe('正在下载新版本');
    expect(await card(page).locator('.ox-update-card-title').innerText()).toBe('正在更新 Oxtaven');
    const fill = card(page).locator('.ox-update-card-progress-fill');
    expect(await fill.getAttribute('style')).toContain('width: 18%');

    const events = `updater://download/${OFFER.rid}`;
    await MockBridge.emit(page, events, { event: 'Started', data: { contentLength: 2000 } });
    await expect.poll(() => text(card(page).locator('.ox-update-card-detail'))).toBe('已下载 0%');
    await MockBridge.emit(page, events, { event: 'Progress', data: { chunkLength: 500 } });
    await MockBridge.emit(page, events, { event: 'Progress', data: { chunkLength: 333 } });
    await expect.poll(() => text(card(page).locator('.ox-update-card-detail'))).toBe('已下载 42%');
    expect(await fill.getAttribute('style')).toContain('width: 42%');
    expect(await card(page).getByRole('button').count()).toBe(0);
    await MockBridge.emit(page, events, { event: 'Finished' });
    await expect.poll(() => text(card(page).locator('.ox-update-card-detail'))).toBe('正在安装，完成后自动重启');

    finish();
    await expect.poll(() => timeline.includes('restart')).toBe(true);
    expect(await card(page).locator('.ox-update-card-detail').innerText()).toBe('即将重新打开');
    // The guard goes up before the download and stays up; the relaunch is allowed before the restart.
    expect(timeline).toEqual(['set_self_update_active true', 'download 7', 'prepare_app_relaunch', 'restart']);
  });

  it('downloads nothing while a ChatGPT update runs, and a failed install clears the guard', async () => {
    const app = await signedIn(() => OFFER);
    const { page, bridge } = app;
    await expect.poll(() => text(card(page).locator('.ox-update-card-title'))).toBe('Oxtaven v0.1.25');
    bridge.fail('set_self_update_active', 'ChatGPT 正在下载或安装，请完成后再更新 Oxtaven');
    bridge.answerShell('updater.downloadAndInstall', () => void timeline.push('download'));
    await button(page, '立即更新').click();
    await expect.poll(() => text(card(page).locator('.ox-update-card-title'))).toBe('更新没有完成');
    expect(await card(page).locator('.ox-update-card-detail').innerText()).toBe('ChatGPT 正在下载或安装，完成后再更新 Oxtaven');
    expect(timeline).toEqual([]);

    // "重新更新" checks again for a fresh handle; this time the signature check fails.
    bridge.answer('set_self_update_active', (args) => void timeline.push(`set_self_update_active ${args.active}`));
    bridge.answerShell('updater.downloadAndInstall', () => {
      timeline.push('download');
      throw new CommandFailure('签名无效');
    });
    const checksBefore = bridge.shellCalls.filter((c) => c.name === 'updater.check').length;
    await button(page, '重新更新').click();
    await expect.poll(() => text(card(page).locator('.ox-update-card-detail'))).toBe('当前版本仍可继续使用，请重新更新');
    expect(bridge.shellCalls.filter((c) => c.name === 'updater.check').length).toBe(checksBefore + 1);
    // The guard comes down again at once, so the ChatGPT operations may run.
    expect(timeline).toEqual(['set_self_update_active true', 'download', 'set_self_update_active false']);
    // The settings page still names the version that keeps running.
    await page.getByRole('navigation', { name: 'Oxtaven 导航' }).getByRole('button', { name: '设置', exact: true }).click();
    await expect.poll(() => text(page.locator('.ox-settings-version'))).toBe('v0.1.24');
  });

  it('puts an offer off with "稍后"; the manual check offers it again', async () => {
    const app = await signedIn(() => OFFER);
    const { page } = app;
    await expect.poll(() => text(card(page).locator('.ox-update-card-title'))).toBe('Oxtaven v0.1.25');
    await button(page, '稍后').click();
    expect(await card(page).count()).toBe(0);
    await expect.poll(() => text(versionButton(page))).toBe('Oxtaven v0.1.24 · 检查更新');
    await versionButton(page).click();
    await expect.poll(() => text(card(page).locator('.ox-update-card-title'))).toBe('Oxtaven v0.1.25');
    expect(await button(page, '立即更新').count()).toBe(1);
  });

  it('shows the version in the sidebar and on the settings page, and checks by hand', async () => {
    let answer: () => unknown = () => null;
    const app = await signedIn(() => answer());
    const { page } = app;
    await expect.poll(() => text(versionButton(page))).toBe('Oxtaven v0.1.24 · 检查更新');
    await page.getByRole('navigation', { name: 'Oxtaven 导航' }).getByRole('button', { name: '设置', exact: true }).click();
    const row = page.locator('.ox-settings-row');
    await expect.poll(() => text(page.locator('.ox-settings-version'))).toBe('v0.1.24');

    let reply!: (value: unknown) => void;
    const pending = new Promise((resolve) => (reply = resolve));
    answer = () => pending;
    await row.getByRole('button', { name: '检查更新' }).click();
    await expect.poll(() => text(versionButton(page))).toBe('正在检查 Oxtaven 更新…');
    expect(await row.getByRole('button', { name: '正在检查…' }).isDisabled()).toBe(true);
    reply(null);
    await expect.poll(() => text(page.locator('.ox-settings-version'))).toBe('v0.1.24 · 已是最新版');
    expect(await row.locator('.ox-status-dot').count()).toBe(1);
    expect(await versionButton(page).innerText()).toBe('Oxtaven v0.1.24 · 已是最新版');

    // A failing manual check says so on the card, which offers "重新检查".
    answer = () => {
      throw new CommandFailure('connection refused');
    };
    await versionButton(page).click();
    await expect.poll(() => text(card(page).locator('.ox-update-card-detail'))).toBe('暂时无法检查更新，请稍后重试');
    expect(await button(page, '重新检查').count()).toBe(1);
  });
});

describe('self-update when the feed cannot be reached', () => {
  it('still names the running version on the sidebar button', async () => {
    const app = await signedIn(() => {
      throw new CommandFailure('connection refused');
    });
    const { page } = app;
    await expect.poll(() => text(versionButton(page))).toBe('Oxtaven v0.1.24 · 检查更新');
    await versionButton(page).click();
    await expect.poll(() => text(card(page).locator('.ox-update-card-detail'))).toBe('暂时无法检查更新，请稍后重试');
    await button(page, '稍后').click();
    await expect.poll(() => text(versionButton(page))).toBe('Oxtaven v0.1.24 · 检查更新');
  });
});
