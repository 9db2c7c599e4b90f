// Every home view drawn from records, with a screenshot of each for checking by eye (kept in the
// ignored folder ui/test-results/screenshots).
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { galleryDir, launchBrowser, startStaticServer } from './harness';
import { openPage, startSignedIn } from './signedIn';
import { HOME_BASE } from './homeRecords';

const SHOTS = process.env.OXTAVEN_UI_SCREENSHOTS ?? path.resolve(import.meta.dirname, '../../test-results/screenshots');

const base = HOME_BASE;

let browser: Browser;
let page: Page;
let close: () => Promise<void>;

beforeAll(async () => {
  mkdirSync(SHOTS, { recursive: true });
  const site = await startStaticServer(galleryDir());
  close = site.close;
  browser = await launchBrowser();
  const context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 1200, height: 800 }, reducedMotion: 'reduce' });
  page = await context.newPage();
  await page.goto(`${site.origin}/index.html`);
});

afterAll(async () => {
  await browser?.close();
  await close?.();
});

async function render(records: Record<string, unknown>, shot?: string) {
  await page.evaluate((r) => {
    const w = window as unknown as { __renderHome(r: unknown): void; __homeCalls: unknown[] };
    w.__homeCalls = [];
    w.__renderHome(r);
  }, { ...base, ...records });
  if (shot) {
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    await page.screenshot({ path: path.join(SHOTS, `home-${shot}.png`) });
  }
}

const calls = () => page.evaluate(() => (window as unknown as { __homeCalls: unknown[][] }).__homeCalls);
const text = () => page.locator('#root').innerText();
const button = (name: string) => page.getByRole('button', { name, exact: true });
const halo = () => page.locator('.ox-progress-halo');

describe('home views', () => {
  it('welcome: installs with one click', async () => {
    await render({ homeState: 'not-installed' }, 'welcome');
    expect(await text()).toMatch(/欢迎使用 Oxtaven[\s\S]*一键安装，轻松使用 ChatGPT[\s\S]*下载、安装和设置都会自动完成/);
    await button('一键安装 ChatGPT').click();
    expect(await calls()).toEqual([['onInstall']]);
  });

  it('installing: placeholder record, measured download, unknown total, and the later steps', async () => {
    await render({ homeState: 'installing', installProgress: { requestId: 'r', phase: 'preparing', downloadedBytes: 0, totalBytes: null, percent: null } }, 'installing-start');
    expect(await halo().getAttribute('aria-label')).toBe('正在下载 ChatGPT');
    expect(await page.locator('.ox-halo-caption').innerText()).toBe('ChatGPT');
    expect(await page.locator('.ox-step.is-running').innerText()).toContain('下载中');
    expect(await page.locator('.ox-step.is-running').innerText()).toContain('正在下载必要文件');

    await render(
      { homeState: 'installing', installProgress: { requestId: 'r', phase: 'downloading', downloadedBytes: 52_428_800, totalBytes: 157_286_400, percent: 33 } },
      'installing-download',
    );
    expect(await halo().getAttribute('aria-label')).toBe('ChatGPT 下载进度 33%');
    expect(await page.locator('.ox-halo-status').innerText()).toBe('33%');
    expect(await page.locator('.ox-halo-caption').innerText()).toBe('50.0 MB / 150 MB');
    expect(await page.locator('.ox-step.is-running').innerText()).toContain('正在下载必要文件 · 50.0 MB / 150 MB');
    expect(await page.getByRole('progressbar', { name: '已下载 33%' }).getAttribute('aria-valuenow')).toBe('33');
    expect(await text()).toContain('下载中断也没关系，再次安装会从中断处继续');

    await render({ homeState: 'installing', installProgress: { requestId: 'r', phase: 'downloading', downloadedBytes: 3_145_728, totalBytes: 0, percent: null } });
    expect(await halo().getAttribute('aria-label')).toBe('正在下载 ChatGPT');
    expect(await page.locator('.ox-halo-caption').innerText()).toBe('已下载 3.0 MB');
    expect(await page.locator('.ox-step.is-running').innerText()).toContain('已下载 3.0 MB');

    await render({ homeState: 'installing', installProgress: { requestId: 'r', phase: 'configuring', downloadedBytes: 9, totalBytes: 9, percent: null } }, 'installing-configure');
    expect(await page.locator('.ox-halo-status').innerText()).toBe('正在配置');
    expect(await page.locator('.ox-step.is-done').count()).toBe(2);
    expect(await page.locator('.ox-step.is-running').innerText()).toContain('正在完成 Oxtaven 设置');
  });

  it('install failed: reinstall, safe exit, and the report with its diagnostic', async () => {
    await render({ homeState: 'install-failed', installationError: '校验下载文件失败' }, 'install-failed');
    expect(await page.getByRole('heading', { level: 1 }).innerText()).toBe('ChatGPT 安装没有完成');
    expect(await text()).toContain('安装被中断了');
    expect(await text()).toContain('可能是网络不稳定或安装被中断，重新安装通常可以解决。');
    await button('发送给我们').click();
    expect(await page.getByRole('alert').innerText()).toBe('请填写问题描述');
    await page.getByLabel('问题描述').fill('  装不上  ');
    await button('发送给我们').click();
    expect(await page.getByRole('alert').innerText()).toBe('请填写联系方式');
    await page.getByLabel('联系方式').fill(' wx-id ');
    await button('发送给我们').click();
    await expect.poll(() => page.getByRole('status').innerText().catch(() => '')).toBe('我们已收到，会尽快联系你');
    expect(await button('已发送').isDisabled()).toBe(true);
    await button('重新安装 ChatGPT').click();
    await page.getByRole('button', { name: /暂不安装/ }).click();
    expect(await calls()).toEqual([
      ['onSubmitSupport', { kind: 'install', description: '装不上\n\n[Oxtaven 自动诊断]\n校验下载文件失败', contact: 'wx-id' }],
      ['onInstall'],
      ['onDismissInstall'],
    ]);
  });

  it('update failed: the diagnostic leads, and a failed send returns to idle', async () => {
    await render({ homeState: 'update-failed', installationError: '替换应用失败，已恢复旧版本', submitFails: true }, 'update-failed');
    expect(await page.getByRole('heading', { level: 1 }).innerText()).toBe('ChatGPT 更新没有完成');
    expect(await page.locator('.ox-failure-panel .ox-home-lead').innerText()).toBe('替换应用失败，已恢复旧版本');
    await page.getByLabel('问题描述').fill('x');
    await page.getByLabel('联系方式').fill('y');
    await button('发送给我们').click();
    await expect.poll(() => page.getByRole('alert').innerText().catch(() => '')).toBe('发送失败，请检查网络后重试');
    expect(await button('发送给我们').isEnabled()).toBe(true);
    await button('重新更新 ChatGPT').click();
    await page.getByRole('button', { name: /继续使用当前版本/ }).click();
    expect((await calls()).slice(1)).toEqual([['onRetryUpdate'], ['onDismissUpdate']]);

    await render({ homeState: 'update-failed' });
    // The same view again with new records: React commits the change after the call returns.
    await expect
      .poll(() => page.locator('.ox-failure-panel .ox-home-lead').innerText())
      .toBe('可能是网络不稳定或更新被中断，重新更新通常可以解决。');
  });

  it('config failed: the message or the default lead, and the retry', async () => {
    await render({ homeState: 'config-failed', configurationError: '写入 Codex 配置失败: 权限不足' }, 'config-failed');
    expect(await text()).toContain('写入 Codex 配置失败: 权限不足');
    await render({ homeState: 'config-failed' });
    expect(await text()).toMatch(/ChatGPT 已安装[\s\S]*Oxtaven 配置尚未完成，不需要重新下载安装/);
    await button('重新配置').click();
    expect(await calls()).toEqual([['onRetryConfiguration']]);
  });

  it('update available: versions or their fallbacks, update and later', async () => {
    await render({ homeState: 'update-available' }, 'update-available');
    expect(await text()).toMatch(/有新版本可用[\s\S]*发现新版本[\s\S]*当前版本\s*26\.1\.0[\s\S]*可更新到\s*26\.2\.0/);
    await render({ homeState: 'update-available', currentCodexVersion: null, latestCodexVersion: null });
    expect(await text()).toMatch(/当前版本\s*已安装版本[\s\S]*可更新到\s*新版本/);
    await button('一键更新 ChatGPT').click();
    await button('稍后再说').click();
    expect(await calls()).toEqual([['onUpdate'], ['onDismissUpdate']]);
  });

  it('updating: measured download with resume note, then the unmeasured steps', async () => {
    await render({ homeState: 'updating', updateProgressPhase: 'downloading', updateDownload: { downloadedBytes: 2, totalBytes: 3, resumedBytes: 0 } });
    expect(await halo().getAttribute('aria-label')).toBe('ChatGPT 更新下载进度 66%');
    await render(
      { homeState: 'updating', updateProgressPhase: 'downloading', updateDownload: { downloadedBytes: 73_400_320, totalBytes: 146_800_640, resumedBytes: 20_971_520 } },
      'updating-download',
    );
    expect(await page.locator('.ox-halo-status').innerText()).toBe('50%');
    expect(await page.locator('.ox-halo-caption').innerText()).toBe('70.0 MB / 140 MB');
    expect(await text()).toContain('已从上次中断处继续（之前已下载 20.0 MB）');
    expect(await page.getByRole('button', { name: '更新中' }).isDisabled()).toBe(true);
    await render({ homeState: 'updating', updateProgressPhase: 'installing', updateDownload: { downloadedBytes: 3, totalBytes: 3, resumedBytes: 0 } }, 'updating-install');
    expect(await halo().getAttribute('aria-label')).toBe('正在更新 ChatGPT');
    expect(await halo().getAttribute('aria-valuenow')).toBe('2');
    expect(await page.locator('.ox-halo-caption').innerText()).toBe('请稍等');
    expect(await page.locator('.ox-step.is-running').innerText()).toContain('正在安装新版本');
  });

  it('ready: toolbar states, open button, tiles with the quota summary', async () => {
    await render({}, 'ready');
    expect(await page.getByRole('heading', { level: 1 }).innerText()).toBe('欢迎使用 Oxtaven');
    expect(await text()).toMatch(/已安装，准备就绪[\s\S]*ChatGPT 已准备就绪[\s\S]*安装和配置都已完成，随时可以开始对话/);
    // Reduced motion shows the figure at once.
    expect(await page.locator('.ox-quota-figure').innerText()).toBe('1,234/ 2,000 次');
    expect(await page.locator('.ox-quota-meta').innerText()).toMatch(/62%\s*额度充足，可畅聊大部分问题/);
    expect(await page.locator('.ox-home-tile b').allInnerTexts()).toEqual(['200 次', '10%']);
    await button('检查 ChatGPT 更新').click();
    await button('打开 ChatGPT').click();
    await page.getByRole('button', { name: /我的额度/ }).click();
    await page.getByRole('button', { name: /邀请好友，免费拿额度/ }).click();
    await page.getByRole('button', { name: /购买额度包/ }).click();
    expect(await calls()).toEqual([['onCheckUpdate'], ['onOpenChatGPT'], ['navigate', 'quota'], ['navigate', 'referral'], ['navigate', 'purchase']]);

    await render({ updateCheckState: 'checking', isOpeningChatGPT: true }, 'ready-opening');
    expect(await button('正在检查 ChatGPT 更新').isDisabled()).toBe(true);
    const open = page.getByRole('button', { name: '正在打开 ChatGPT' });
    expect([await open.isDisabled(), await open.getAttribute('aria-busy')]).toEqual([true, 'true']);
    await render({ updateCheckState: 'current' });
    expect(await button('ChatGPT 已是最新版本').isEnabled()).toBe(true);
  });
});

describe('home layout', () => {
  it('sets the quota tile’s Japanese note apart from the percentage, its lines flush right', async () => {
    // Beside the sidebar, at the tile's real width.
    const usage = { ...base.usage, monthlyRemainingCalls: 3050, monthlyTotalAvailableCalls: 3300, remainingQuotaPercent: 92 };
    await page.evaluate((r) => (window as unknown as { __renderHome(r: unknown, framed: boolean): void }).__renderHome(r, true), { ...base, usage });
    await page.evaluate(() => (window as unknown as { __oxtavenAppearance: { setLanguage(l: string): Promise<void> } }).__oxtavenAppearance.setLanguage('ja'));
    await expect.poll(() => page.locator('.ox-quota-meta span').last().innerText()).toMatch(/[\u3040-\u30ff]/);
    const meta = await page.locator('.ox-quota-meta').evaluate((p) => {
      const [figure, note] = p.querySelectorAll('span');
      const range = document.createRange();
      range.selectNodeContents(note);
      // A line holds one box per phrase: its right edge is that of its last.
      const ends = new Map<number, number>();
      for (const r of range.getClientRects()) {
        if (r.width > 0) ends.set(Math.round(r.top), Math.max(ends.get(Math.round(r.top)) ?? 0, Math.round(r.right)));
      }
      return {
        gap: note.getBoundingClientRect().left - figure.getBoundingClientRect().right,
        lines: ends.size,
        rightEdges: new Set(ends.values()).size,
      };
    });
    await page.evaluate(() => (window as unknown as { __oxtavenAppearance: { setLanguage(l: string): Promise<void> } }).__oxtavenAppearance.setLanguage('zh-CN'));
    expect(meta.gap).toBeGreaterThanOrEqual(8);
    expect(meta.lines).toBeGreaterThan(1);
    expect(meta.rightEdges).toBe(1);
  });

  it('draws the dark home on the navy ground of the other dark pages', async () => {
    const app = await startSignedIn(browser);
    try {
      const { page } = app;
      await page.emulateMedia({ colorScheme: 'dark' });
      await page.locator('.ox-home-ready').waitFor();
      // The colour of a corner of the content area that nothing is drawn over.
      const ground = async () => {
        const png = (await page.screenshot({ clip: { x: 236, y: 740, width: 24, height: 50 }, animations: 'disabled' })).toString('base64');
        // Drawn down to a single pixel, the clip gives its average colour.
        return page.evaluate(async (data) => {
          const image = new Image();
          image.src = `data:image/png;base64,${data}`;
          await image.decode();
          const context = Object.assign(document.createElement('canvas'), { width: 1, height: 1 }).getContext('2d')!;
          context.imageSmoothingQuality = 'high';
          context.drawImage(image, 0, 0, 1, 1);
          return [...context.getImageData(0, 0, 1, 1).data.slice(0, 3)];
        }, png);
      };
      const home = await ground();
      await openPage(page, '我的额度');
      await page.locator('.ox-page-header').waitFor();
      const quota = await ground();
      for (let k = 0; k < 3; k++) expect(Math.abs(home[k] - quota[k]), `home ${home} beside the quota page ${quota}`).toBeLessThanOrEqual(8);
    } finally {
      await app.close();
    }
  });
});
