// The WeChat page in the built UI against the fake gateway and the mock bridge: the QR login up to
// a running connection, the stop, the automatic resume, a refused start, a failed stop, the
// runtime hand-over to the home page, failing first reads, a code that failed or expired, and
// leaving the page.
import { describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { phrases } from '../../src/i18n/phrases/weixin';
import { FakeWeixin } from './fakeWeixin';
import { useBrowser, type TestApp } from './harness';
import { nav, submitSignIn, switchLanguage } from './signedIn';

const files = useBrowser();

const EMAIL = 'wx@example.com';
const text = (locator: Locator) => locator.textContent({ timeout: 5000 }).catch(() => null);
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const card = (page: Page) => page.locator('.ox-weixin-card');
const notice = (page: Page) => text(card(page).getByRole('status'));
const heading = (page: Page) => text(card(page).getByRole('heading', { level: 2 }));
/** The element's text is in the danger ink of the theme in force. */
const isDanger = (locator: Locator) =>
  locator.evaluate((element) => {
    const probe = document.createElement('span');
    probe.style.color = 'var(--ds-danger)';
    element.appendChild(probe);
    const danger = getComputedStyle(probe).color;
    probe.remove();
    return getComputedStyle(element).color === danger;
  });
/** `a` lies wholly below `b`. */
const below = async (a: Locator, b: Locator) => (await a.boundingBox())!.y >= (await b.boundingBox())!.y + (await b.boundingBox())!.height;

/** Signs in, sets the WeChat side up with `prepare`, and opens the WeChat page. */
async function onWeixinPage(prepare: (weixin: FakeWeixin) => unknown = () => {}): Promise<{ app: TestApp; page: Page; weixin: FakeWeixin }> {
  const app = await files.startApp();
  app.gateway.state.addUser(EMAIL, 'pw');
  const weixin = new FakeWeixin(app.bridge);
  await prepare(weixin);
  const { page } = app;
  await app.open();
  await submitSignIn(page, EMAIL);
  await nav(page).getByRole('button', { name: '微信连接' }).click();
  await expect.poll(() => weixin.count('weixin_connect_settings')).toBeGreaterThan(0);
  return { app, page, weixin };
}

describe('WeChat page', () => {
  it('links an account by QR code, connects once on confirmation, and stops', async () => {
    const { app, page, weixin } = await onWeixinPage();
    await expect.poll(() => heading(page)).toBe('打开微信扫一扫');
    expect(await text(page.getByRole('heading', { level: 1 }))).toBe('微信连接');
    expect(await page.getByRole('region', { name: '微信连接功能说明' }).innerText()).toContain('整理文件');
    const picture = page.getByRole('img', { name: '微信登录二维码' });
    await expect.poll(() => picture.getAttribute('src', { timeout: 500 }).catch(() => null)).toMatch(/^data:image\/svg\+xml;/);
    // Drawn as a picture: it decodes, and nothing of the SVG text reaches the document.
    expect(await picture.evaluate((img: HTMLImageElement) => img.decode().then(() => img.naturalWidth))).toBe(210);
    expect(await card(page).locator('svg script').count()).toBe(0);
    expect(await page.evaluate(() => (window as { __qrScriptRan?: boolean }).__qrScriptRan ?? false)).toBe(false);
    expect(await notice(page)).toBe('请使用手机微信确认登录');
    expect(await text(card(page).locator('.ox-weixin-chip'))).toBe('等待扫码');
    // In a window of the default size the card's button is on the first screen.
    const refresh = (await button(page, '刷新二维码').boundingBox())!;
    expect(refresh.y + refresh.height).toBeLessThanOrEqual(page.viewportSize()!.height);
    expect(weixin.count('weixin_connect_save_settings')).toBe(1);
    const saved = app.bridge.calls.find((c) => c.name === 'weixin_connect_save_settings')!.args;
    expect(saved).toEqual({ input: { codexApiKey: expect.any(String), codexGatewayBaseUrl: app.gateway.baseUrl } });
    expect(app.bridge.calls.find((c) => c.name === 'weixin_connect_qr_start')!.args).toEqual({ baseUrl: 'https://ilinkai.weixin.qq.com', routeTag: 'route-7' });

    weixin.qrState = 'confirmed';
    await expect.poll(() => heading(page)).toBe('微信已连接');
    expect(await page.getByRole('img', { name: '微信已连接' }).count()).toBe(1);
    // One picture: the WeChat bubble in its medallion, with the check mark on it.
    expect(await card(page).locator('svg').count()).toBe(2);
    expect(await card(page).locator('.ox-weixin-stage .ox-status-medallion').count()).toBe(1);
    expect(await card(page).innerText()).toContain('连接运行中');
    expect(weixin.count('weixin_connect_start')).toBe(1);
    expect(weixin.count('weixin_connect_runtime_status')).toBe(1);
    // The running status clears the notice; the QR login is no longer asked about.
    await expect.poll(() => card(page).getAttribute('data-state')).toBe('running');
    expect(await card(page).getByRole('status').count()).toBe(0);
    const qrReads = weixin.count('weixin_connect_qr_status');

    await button(page, '停止连接').click();
    await expect.poll(() => heading(page)).toBe('正在停止连接');
    expect(await button(page, '正在停止…').isDisabled()).toBe(true);
    expect(await button(page, '重新扫码').isDisabled()).toBe(true);
    await expect.poll(() => heading(page)).toBe('连接已停止');
    expect(await notice(page)).toBe('微信连接已停止');
    expect(await button(page, '开始连接').isEnabled()).toBe(true);
    expect(weixin.count('weixin_connect_qr_status')).toBe(qrReads);
    expect(weixin.count('weixin_connect_start')).toBe(1);
  });

  it('resumes a linked connection that should run, and leaves a stopped one alone', async () => {
    const { app, page, weixin } = await onWeixinPage((w) => w.linked(true));
    await expect.poll(() => heading(page)).toBe('微信已连接');
    expect(weixin.count('weixin_connect_start')).toBe(1);
    await app.close();

    const again = await onWeixinPage((w) => w.linked(false));
    await expect.poll(() => heading(again.page)).toBe('连接已停止');
    expect(again.weixin.count('weixin_connect_start')).toBe(0);
    await button(again.page, '开始连接').click();
    await expect.poll(() => heading(again.page)).toBe('微信已连接');
    expect(again.weixin.count('weixin_connect_start')).toBe(1);
  });

  it('shows a start refused for another account in the notice line, beside the stop it asks for', async () => {
    const { page, weixin } = await onWeixinPage((w) => {
      w.linked(false);
      w.failNext.set('weixin_connect_start', 'weixin_runtime_error:accountMismatch:微信连接属于其他 Oxtaven 账号，请先停止连接。');
    });
    await expect.poll(() => heading(page)).toBe('连接已停止');
    await button(page, '开始连接').click();
    await expect.poll(() => notice(page)).toBe('微信连接属于其他 Oxtaven 账号，请先停止连接。');
    // The stopped view keeps its own words; the failure is the status line under it, in the danger ink.
    expect(await heading(page)).toBe('连接已停止');
    expect(await card(page).innerText()).toContain('重新连接后，即可在微信中继续安排任务');
    expect(await isDanger(card(page).getByRole('status'))).toBe(true);
    expect(await below(card(page).getByRole('status'), card(page).locator('.ox-weixin-actions'))).toBe(true);

    // The stop the text asks for is offered, and it goes through.
    await button(page, '停止连接').click();
    await expect.poll(() => notice(page)).toBe('微信连接已停止');
    expect(await button(page, '停止连接').count()).toBe(0);
    await button(page, '开始连接').click();
    await expect.poll(() => heading(page)).toBe('微信已连接');
    expect(weixin.count('weixin_connect_start')).toBe(2);
  });

  it('never says stopped while a connection whose stop failed still runs', async () => {
    const { page, weixin } = await onWeixinPage((w) => w.linked(true));
    await expect.poll(() => card(page).getAttribute('data-state')).toBe('running');
    // Every view the card shows from here on, beside the state it is marked with.
    await page.evaluate(() => {
      const seen: { state: string; heading: string }[] = [];
      (window as unknown as { __weixinViews: typeof seen }).__weixinViews = seen;
      const look = () => {
        const card = document.querySelector('.ox-weixin-card') as HTMLElement | null;
        if (card) seen.push({ state: card.dataset.state ?? '', heading: card.querySelector('h2')?.textContent ?? '' });
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    weixin.failNext.set('weixin_connect_stop', '');
    await button(page, '停止连接').click();
    await expect.poll(() => notice(page)).toBe('停止连接失败');
    expect(await heading(page)).toBe('微信已连接');
    expect(await button(page, '停止连接').isEnabled()).toBe(true);
    expect(await isDanger(card(page).getByRole('status'))).toBe(true);

    // Through the next status read, which says the worker still runs.
    const reads = weixin.count('weixin_connect_status');
    await expect.poll(() => weixin.count('weixin_connect_status'), { timeout: 5000 }).toBeGreaterThan(reads);
    await page.waitForTimeout(200);
    expect([await card(page).getAttribute('data-state'), await heading(page), await notice(page)]).toEqual(['running', '微信已连接', '停止连接失败']);
    const views = await page.evaluate(() => (window as unknown as { __weixinViews: { state: string; heading: string }[] }).__weixinViews);
    const saidStopped = views.filter((v) => ['running', 'starting', 'retrying'].includes(v.state) && ['连接已停止', '正在停止连接'].includes(v.heading));
    expect(saidStopped).toEqual([]);

    // The user tries again, and this stop goes through.
    await button(page, '停止连接').click();
    await expect.poll(() => heading(page)).toBe('连接已停止');
    expect(await notice(page)).toBe('微信连接已停止');
  });

  it('stays on the stopped view when the stop a refused start asks for fails, and says so until the status changes', async () => {
    const { page, weixin } = await onWeixinPage((w) => {
      w.linked(false);
      w.failNext.set('weixin_connect_start', 'weixin_runtime_error:accountMismatch:微信连接属于其他 Oxtaven 账号，请先停止连接。');
    });
    await expect.poll(() => heading(page)).toBe('连接已停止');
    await button(page, '开始连接').click();
    await expect.poll(() => button(page, '停止连接').count()).toBe(1);
    // Every view the card shows from here on: the status it is marked with, its view, heading and
    // medallion, the notice line, and whether the stop is offered.
    await page.evaluate(() => {
      const seen: Record<string, unknown>[] = [];
      (window as unknown as { __weixinViews: typeof seen }).__weixinViews = seen;
      const look = () => {
        const card = document.querySelector<HTMLElement>('.ox-weixin-card');
        if (!card) return;
        seen.push({
          state: card.dataset.state,
          view: card.dataset.view,
          heading: card.querySelector('h2')?.textContent,
          medallion: card.querySelector('.ox-status-medallion') !== null,
          text: card.innerText,
          notice: card.querySelector('[role="status"]')?.textContent ?? '',
          stop: [...card.querySelectorAll('button')].some((b) => b.textContent === '停止连接'),
        });
      };
      new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    weixin.failNext.set('weixin_connect_stop', '停止微信连接失败: 进程没有响应');
    const reads = weixin.count('weixin_connect_status');
    await button(page, '停止连接').click();
    await expect.poll(() => notice(page)).toBe('停止连接失败');
    // Through the next two status reads, which still say stopped.
    await expect.poll(() => weixin.count('weixin_connect_status'), { timeout: 8000 }).toBeGreaterThan(reads + 1);
    await page.waitForTimeout(200);
    expect([await card(page).getAttribute('data-state'), await heading(page), await notice(page), await button(page, '停止连接').count()]).toEqual([
      'stopped',
      '连接已停止',
      '停止连接失败',
      1,
    ]);
    type View = { state: string; view: string; heading: string; medallion: boolean; text: string; notice: string; stop: boolean };
    const views = await page.evaluate(() => (window as unknown as { __weixinViews: View[] }).__weixinViews);
    const saidConnected = views.filter((v) => v.state !== 'running' && (v.view === 'connected' || v.medallion || /微信已连接|连接运行中/.test(v.text)));
    expect(saidConnected).toEqual([]);
    // Once the failure showed, it stayed, with the stop beside it.
    const failedAt = views.findIndex((v) => v.notice === '停止连接失败');
    expect(failedAt).toBeGreaterThan(-1);
    expect(views.slice(failedAt).filter((v) => v.notice !== '停止连接失败' || !v.stop || v.heading !== '连接已停止')).toEqual([]);

    // The user tries again, and this stop goes through.
    await button(page, '停止连接').click();
    await expect.poll(() => notice(page)).toBe('微信连接已停止');
    expect(await button(page, '停止连接').count()).toBe(0);
  });

  it('says what failed in every language and theme', async () => {
    const { page, weixin } = await onWeixinPage((w) => w.linked(true));
    await expect.poll(() => card(page).getAttribute('data-state')).toBe('running');
    weixin.failNext.set('weixin_connect_stop', '');
    await button(page, '停止连接').click();
    await expect.poll(() => notice(page)).toBe('停止连接失败');
    const expected: Record<string, [string, string]> = {
      en: ['WeChat connected', 'Could not stop the connection'],
      ja: ['WeChat に接続しました', '接続を停止できませんでした'],
      ko: ['WeChat 연결됨', '연결을 중지하지 못했습니다'],
      'zh-TW': ['微信已連線', '停止連線失敗'],
    };
    for (const [language, [title, failure]] of Object.entries(expected)) {
      await switchLanguage(page, language);
      for (const scheme of ['light', 'dark'] as const) {
        await page.emulateMedia({ colorScheme: scheme });
        await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(scheme);
        // Read as written: Japanese phrase marks (zero-width and no-break spaces) are not the text's.
        const plain = (t: string | null) => t?.replace(/\u200b/g, '').replace(/\u00a0/g, ' ');
        const shown = [plain(await heading(page)), plain(await notice(page)), await isDanger(card(page).getByRole('status'))];
        expect(shown, `${language} ${scheme}`).toEqual([title, failure, true]);
      }
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await switchLanguage(page, 'zh-CN');
  });
  it('takes the user to the home page when the Codex runtime is missing', async () => {
    const { page, weixin } = await onWeixinPage((w) => {
      w.linked(true);
      w.runtimeReady = false;
    });
    await expect.poll(() => text(nav(page).locator('[aria-current="page"]'))).toBe('首页');
    expect(weixin.count('weixin_connect_start')).toBe(0);
  });

  it('shows failing first reads with a retry', async () => {
    const { page, weixin } = await onWeixinPage((w) => w.failNext.set('weixin_connect_settings', '读取微信连接设置失败：磁盘错误'));
    const failed = page.locator('.ox-weixin-load-failed');
    await expect.poll(() => text(failed.locator('p'))).toBe('微信连接暂时不可用');
    expect(await page.getByRole('alert').count()).toBe(1);
    // The alert is its text alone; its button is announced apart.
    expect([await text(page.getByRole('alert')), await page.getByRole('alert').getByRole('button').count()]).toEqual(['微信连接暂时不可用', 0]);
    expect(weixin.count('weixin_connect_qr_start')).toBe(0);
    await button(page, '重试').click();
    await expect.poll(() => heading(page)).toBe('打开微信扫一扫');
  });

  it('stops asking about an expired code until it is refreshed', async () => {
    const { page, weixin } = await onWeixinPage((w) => w.failNext.set('weixin_connect_qr_start', '获取微信登录二维码失败：超时'));
    await expect.poll(() => text(card(page).locator('.ox-weixin-qr'))).toBe('二维码生成失败，请刷新二维码');
    // The frame says it in the error ink, beside everything every scan view shows; the status line
    // under the view is what announces it, once.
    expect([await card(page).getByRole('alert').count(), await card(page).getByRole('status').count()]).toEqual([0, 1]);
    expect(await card(page).locator('.ox-weixin-qr').evaluate((e) => getComputedStyle(e).color)).toBe('rgb(168, 50, 42)');
    expect([await heading(page), await text(card(page).locator('.ox-weixin-scan-side p')), await text(card(page).locator('.ox-weixin-chip'))]).toEqual([
      '打开微信扫一扫',
      '扫码并确认后自动连接',
      '正在生成',
    ]);
    expect(await notice(page)).toBe('二维码生成失败');
    expect(await isDanger(card(page).getByRole('status'))).toBe(true);
    await button(page, '刷新二维码').click();
    await expect.poll(() => notice(page)).toBe('请使用手机微信确认登录');

    weixin.qrState = 'expired';
    await expect.poll(() => text(card(page).locator('.ox-weixin-chip'))).toBe('二维码已过期');
    expect(await notice(page)).toBe('二维码已过期，请刷新后重新扫码');
    // The expired code is faded out, so nobody tries to scan it.
    expect(await card(page).locator('.ox-weixin-qr img').evaluate((img) => Number(getComputedStyle(img).opacity))).toBeLessThan(0.5);
    const reads = weixin.count('weixin_connect_qr_status');
    await page.waitForTimeout(2500);
    expect(weixin.count('weixin_connect_qr_status')).toBe(reads);

    await button(page, '刷新二维码').click();
    await expect.poll(() => text(card(page).locator('.ox-weixin-chip'))).toBe('等待扫码');
    expect(weixin.qrCodes).toBe(2);
  });

  it('stops polling when the user leaves the page, and loads afresh on return', async () => {
    const { page, weixin } = await onWeixinPage();
    await expect.poll(() => heading(page)).toBe('打开微信扫一扫');
    await nav(page).getByRole('button', { name: '帮助中心' }).click();
    const status = weixin.count('weixin_connect_status');
    const qr = weixin.count('weixin_connect_qr_status');
    await page.waitForTimeout(2500);
    expect([weixin.count('weixin_connect_status'), weixin.count('weixin_connect_qr_status')]).toEqual([status, qr]);

    await nav(page).getByRole('button', { name: '微信连接' }).click();
    await expect.poll(() => weixin.count('weixin_connect_save_settings')).toBe(2);
    await expect.poll(() => weixin.qrCodes).toBe(2);
  });
});

describe('WeChat page failures', () => {
  const HAN = /[\u3400-\u9fff]/;
  // Read as written: Japanese phrase marks (zero-width and no-break spaces) are not the text's.
  const plain = (t: string | null) => t?.replace(/\u200b/g, '').replace(/\u00a0/g, ' ') ?? null;
  const failureLine = async (page: Page) =>
    plain((await page.locator('.ox-weixin-load-failed').count()) ? await text(page.locator('.ox-weixin-load-failed p')) : await notice(page));

  // Each step failing with a native text: the page shows the step's own words, translated.
  const cases: { step: string; fallback: string; prepare: (w: FakeWeixin) => unknown; act?: (w: FakeWeixin, page: Page) => Promise<unknown> }[] = [
    { step: 'load', fallback: '微信连接暂时不可用', prepare: (w) => w.failNext.set('weixin_connect_settings', '读取微信连接设置失败：磁盘错误') },
    { step: 'QR start', fallback: '二维码生成失败', prepare: (w) => w.failNext.set('weixin_connect_qr_start', '获取微信登录二维码失败：超时') },
    {
      step: 'start',
      fallback: '启动失败',
      prepare: (w) => w.linked(false),
      act: async (w, page) => {
        await expect.poll(() => heading(page)).toBe('连接已停止');
        w.failNext.set('weixin_connect_start', '启动微信连接失败：磁盘已满');
        await button(page, '开始连接').click();
      },
    },
    {
      step: 'start after the QR confirmation',
      fallback: '微信已确认，但连接启动失败',
      prepare: () => {},
      act: async (w) => {
        await expect.poll(() => w.qrCodes).toBe(1);
        w.failNext.set('weixin_connect_start', '启动微信连接失败: 磁盘已满');
        w.qrState = 'confirmed';
      },
    },
    {
      step: 'stop',
      fallback: '停止连接失败',
      prepare: (w) => w.linked(true),
      act: async (w, page) => {
        await expect.poll(() => card(page).getAttribute('data-state')).toBe('running');
        w.failNext.set('weixin_connect_stop', '停止微信连接失败: 进程没有响应');
        await button(page, '停止连接').click();
      },
    },
  ];

  it.each(cases)('puts a native failure of the $step in the page’s own words, in every language', async ({ fallback, prepare, act }) => {
    const { page, weixin } = await onWeixinPage(prepare);
    await act?.(weixin, page);
    await expect.poll(() => failureLine(page)).toBe(fallback);
    expect(await page.locator('.ox-weixin-load-reason').count()).toBe(0);
    const [en, ja, ko] = phrases[fallback];
    for (const [language, expected] of [['en', en], ['ja', ja], ['ko', ko]] as const) {
      await switchLanguage(page, language);
      const shown = await failureLine(page);
      expect(shown, language).toBe(expected);
      if (language !== 'ja') expect(HAN.test(shown ?? ''), language).toBe(false);
    }
    await switchLanguage(page, 'zh-CN');
    expect(await failureLine(page)).toBe(fallback);
  });

  it('puts a fault of the page in its own words, keeps 二維碼 whole, and keeps a refused start’s reason through its failed stop', async () => {
    const { app, page, weixin } = await onWeixinPage((w) => w.failNext.set('weixin_connect_qr_start', '获取微信登录二维码失败：超时'));
    // The failed code's text in Traditional Chinese, over two lines of the frame, never cuts 二維碼.
    const frame = card(page).locator('.ox-weixin-qr-placeholder');
    await expect.poll(() => text(frame)).toBe('二维码生成失败，请刷新二维码');
    await switchLanguage(page, 'zh-TW');
    await expect.poll(() => frame.innerText()).toBe('二維碼產生失敗，請重新整理二維碼');
    const lines = await frame.evaluate((element) => {
      const rows = new Map<number, string>();
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let i = 0; i < node.textContent!.length; i++) {
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, i + 1);
          const top = Math.round(range.getBoundingClientRect().top);
          rows.set(top, (rows.get(top) ?? '') + node.textContent![i]);
        }
      }
      return [...rows.entries()].sort((a, b) => a[0] - b[0]).map(([, row]) => row);
    });
    expect(lines.length).toBeGreaterThan(1);
    expect(lines.join('|')).not.toMatch(/二\|維|維\|碼/);
    await switchLanguage(page, 'zh-CN');

    // A runtime answer that is not one: the script engine's English never shows.
    app.bridge.answer('weixin_connect_runtime_status', () => null);
    await button(page, '刷新二维码').click();
    await expect.poll(() => weixin.qrCodes).toBe(1);
    weixin.qrState = 'confirmed';
    await expect.poll(() => notice(page)).toBe('微信已确认，但连接启动失败');
    await switchLanguage(page, 'en');
    expect(plain(await notice(page))).toBe(phrases['微信已确认，但连接启动失败'][0]);
    await switchLanguage(page, 'zh-CN');

    // A start refused until another connection stops: the stop is the button to press; when it
    // fails, the refusal's reason stays beside the failure.
    app.bridge.answer('weixin_connect_runtime_status', () => ({ ready: true, reason: 'ready', message: '', cliStatus: 'ok', cliVersion: '1.0.0' }));
    weixin.failNext.set('weixin_connect_start', 'weixin_runtime_error:accountMismatch:微信连接属于其他 Oxtaven 账号，请先停止连接。');
    await button(page, '开始连接').click();
    await expect.poll(() => notice(page)).toBe('微信连接属于其他 Oxtaven 账号，请先停止连接。');
    const primary = () => card(page).locator('.ox-weixin-actions .ds-button-primary').allTextContents();
    expect(await primary()).toEqual(['停止连接']);
    weixin.failNext.set('weixin_connect_stop', '停止微信连接失败: 进程没有响应');
    await button(page, '停止连接').click();
    await expect.poll(() => notice(page)).toBe('停止连接失败');
    expect([await heading(page), await text(card(page).locator('.ox-weixin-view > p')), await primary()]).toEqual([
      '连接已停止',
      '微信连接属于其他 Oxtaven 账号，请先停止连接。',
      ['停止连接'],
    ]);
  });

  it('keeps a classified runtime message, and says nothing else in Chinese', async () => {
    const { page, weixin } = await onWeixinPage((w) => w.linked(false));
    await expect.poll(() => heading(page)).toBe('连接已停止');
    weixin.failNext.set('weixin_connect_start', 'weixin_runtime_error:appServerTimeout:Codex 没有在规定时间内响应');
    await button(page, '开始连接').click();
    await expect.poll(() => notice(page)).toBe('Codex 没有在规定时间内响应');
    for (const language of ['en', 'ko']) {
      await switchLanguage(page, language);
      const shown = (await failureLine(page)) ?? '';
      expect(shown, language).toContain('Codex 没有在规定时间内响应');
      expect(HAN.test(shown.replace('Codex 没有在规定时间内响应', '')), `${language}: ${shown}`).toBe(false);
    }
    await switchLanguage(page, 'zh-CN');
  });
});
