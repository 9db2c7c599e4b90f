// The appearance store and the settings page against the mock bridge: stored preferences applied
// at start, the system theme followed, the native glue's calls, the settings controls, and the
// interface language switched live and back.
import { describe, expect, it, vi } from 'vitest';
import type { Page } from 'playwright-core';
import { useBrowser, type TestApp } from './harness';
import { edgeContrasts } from './edges';
import { SET_THEME } from './mockBridge';
import { pushUsage, startSignedIn } from './signedIn';

// Each test signs in through the card first, which takes a while on a small machine.
vi.setConfig({ testTimeout: 180_000 });

const files = useBrowser();

/** The least contrast at which an edge reads as an outline. */
const EDGE = 1.2;

const rootMark = (page: Page, name: string) => page.evaluate((n) => document.documentElement.getAttribute(n), name);
const clarityVar = (page: Page) => page.evaluate(() => document.documentElement.style.getPropertyValue('--ds-glass-clarity'));
const rootClasses = (page: Page) => page.evaluate(() => [...document.documentElement.classList].sort());
const stored = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);
const heading = (page: Page) => page.getByRole('heading', { level: 1 }).textContent({ timeout: 5000 }).catch(() => null);
const callsOf = (a: TestApp, name: string) => a.bridge.calls.filter((c) => c.name === name).map((c) => c.args);
/** An element's text as drawn: "|" for a <wbr>, where a line may break, and "[…]" around a piece that never breaks. */
const drawn = (page: Page, selector: string) =>
  page.evaluate((s) => {
    const out = (node: Node): string => {
      if (node.nodeType === Node.TEXT_NODE) return (node as Text).data;
      const element = node as Element;
      if (element.tagName === 'WBR') return '|';
      const inner = [...element.childNodes].map(out).join('');
      return element.classList.contains('ox-phrase-glued') ? `[${inner}]` : inner;
    };
    return out(document.querySelector(s)!);
  }, selector);

async function openSettings(page: Page) {
  await page.locator('.ox-nav-item').last().click();
  await expect.poll(() => page.locator('.ox-settings-page').count()).toBe(1);
}

function storeBeforeLoad(a: TestApp, items: Record<string, string>) {
  return a.context.addInitScript((entries) => {
    for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
  }, items);
}

describe('appearance store', () => {
  it('applies the stored preferences at start, follows the system theme and tells the window', async () => {
    const app = await files.startApp();
    await storeBeforeLoad(app, { oxtaven_glass_clarity_v1: '64.6', oxtaven_reduce_motion_v1: 'on', oxtaven_theme_v1: 'auto' });
    await app.page.emulateMedia({ colorScheme: 'light' });
    await app.open();
    const { page } = app;
    await expect.poll(() => rootClasses(page)).toEqual(['ds-native-window']);
    expect([await rootMark(page, 'data-theme'), await rootMark(page, 'data-motion'), await rootMark(page, 'lang')]).toEqual(['light', 'reduce', 'zh-CN']);
    expect(await clarityVar(page)).toBe('0.65');
    // The theme goes to the window, then the clarity; the start's own clarity push adds one more.
    await expect.poll(() => callsOf(app!, 'set_native_glass_clarity').length).toBe(2);
    expect(callsOf(app, SET_THEME)).toEqual([{ theme: null }]);
    expect(callsOf(app, 'set_native_glass_clarity')).toEqual([{ clarity: 0.65 }, { clarity: 0.65 }]);
    expect(callsOf(app, 'set_native_sidebar_visible')).toEqual([]);

    await page.emulateMedia({ colorScheme: 'dark' });
    await expect.poll(() => rootMark(page, 'data-theme')).toBe('dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await expect.poll(() => rootMark(page, 'data-theme')).toBe('light');
  });

  it('catches up with a missed system theme change on the next focus or visibility change', async () => {
    const app = await files.startApp({ native: false });
    // The page's media queries report their state but never fire a change event.
    await app.context.addInitScript(() => {
      const real = window.matchMedia.bind(window);
      window.matchMedia = (query: string) => {
        const list = real(query);
        return { get matches() { return real(query).matches; }, media: list.media, addEventListener() {}, removeEventListener() {} } as unknown as MediaQueryList;
      };
    });
    await app.page.emulateMedia({ colorScheme: 'light' });
    await app.open();
    const { page } = app;
    await expect.poll(() => rootMark(page, 'data-theme')).toBe('light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForTimeout(200);
    expect(await rootMark(page, 'data-theme')).toBe('light');
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    expect(await rootMark(page, 'data-theme')).toBe('dark');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    expect(await rootMark(page, 'data-theme')).toBe('light');
  });

  it('sends the sidebar visibility once the window reports a native sidebar', async () => {
    const app = files.keep(await startSignedIn(files.browser, { prepare: (a) => void (a.bridge.glass = { nativeWindow: true, nativeSidebar: true }) }));
    const { page } = app;
    expect(await rootClasses(page)).toEqual(['ds-native-sidebar', 'ds-native-window']);
    await expect.poll(() => callsOf(app!, 'set_native_sidebar_visible')).toEqual([{ visible: false }, { visible: true }]);
  });

  it('makes no native call and sets no window class in a plain browser', async () => {
    const app = files.keep(await startSignedIn(files.browser, { native: false }));
    const { page } = app;
    await openSettings(page);
    await page.getByRole('radio', { name: '深色' }).click();
    expect(await rootMark(page, 'data-theme')).toBe('dark');
    expect(await rootClasses(page)).toEqual([]);
    expect(app.bridge.calls).toEqual([]);
  });
});

describe('settings page', () => {
  it('chooses the theme, drags the glass slider and switches motion and the reminder', async () => {
    const app = files.keep(await startSignedIn(files.browser));
    const { page } = app;
    await openSettings(page);
    await expect.poll(() => heading(page)).toBe('设置');
    expect(await page.locator('.ox-settings-note').textContent()).toBe('会随 macOS 的浅色或深色外观自动切换');

    await page.getByRole('radio', { name: '深色' }).click();
    expect(await page.getByRole('radio', { name: '深色' }).getAttribute('aria-checked')).toBe('true');
    expect([await rootMark(page, 'data-theme'), await stored(page, 'oxtaven_theme_v1')]).toEqual(['dark', 'dark']);
    expect(await page.locator('.ox-settings-note').textContent()).toBe('始终使用深色外观');
    await expect.poll(() => callsOf(app!, SET_THEME).at(-1)).toEqual({ theme: 'dark' });

    // Forty values within one task: one native command, with the last value.
    const slider = page.getByRole('slider', { name: 'Liquid Glass 通透度' });
    const before = callsOf(app, 'set_native_glass_clarity').length;
    await slider.evaluate((input: HTMLInputElement) => {
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      for (let v = 1; v <= 40; v++) {
        setValue.call(input, String(v));
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
    });
    await expect.poll(() => callsOf(app!, 'set_native_glass_clarity').length).toBe(before + 1);
    expect(callsOf(app, 'set_native_glass_clarity').at(-1)).toEqual({ clarity: 0.4 });
    expect([await slider.getAttribute('aria-valuetext'), await clarityVar(page), await stored(page, 'oxtaven_glass_clarity_v1')]).toEqual(['40%', '0.4', '40']);
    expect(await page.locator('.ox-glass-setting .ox-settings-row-note').textContent()).toBe('磨砂：玻璃更实，文字清晰');
    expect(await page.locator('.ox-glass-preview-pane').textContent()).toBe('40%');

    const motion = page.getByRole('switch', { name: '减少动态效果' });
    await motion.click();
    expect([await motion.getAttribute('aria-checked'), await rootMark(page, 'data-motion'), await stored(page, 'oxtaven_reduce_motion_v1')]).toEqual(['true', 'reduce', 'on']);

    const reminder = page.getByRole('switch', { name: '额度不足提醒' });
    expect(await reminder.getAttribute('aria-checked')).toBe('true');
    await reminder.click();
    expect([await reminder.getAttribute('aria-checked'), await stored(page, 'oxtaven_low_quota_reminder_v1')]).toEqual(['false', 'off']);
    expect(await page.locator('.ox-settings-email').textContent()).toBe('user@example.com');

    // With reduced motion the home figure jumps to its new value without counting up.
    await page.locator('.ox-nav-item').first().click();
    const figure = page.locator('.ox-quota-figure strong');
    await expect.poll(() => figure.textContent({ timeout: 500 }).catch(() => null)).toBe('100');
    await figure.evaluate((el) => {
      const seen: string[] = [];
      (window as unknown as { __seen: string[] }).__seen = seen;
      new MutationObserver(() => seen.push(el.textContent ?? '')).observe(el, { subtree: true, characterData: true, childList: true });
    });
    await pushUsage(app, { monthly_remaining_calls: 4321, monthly_total_available_calls: 5000 });
    await expect.poll(() => figure.textContent()).toBe('4,321');
    expect(await page.evaluate(() => (window as unknown as { __seen: string[] }).__seen)).toEqual(['4,321']);
  });

  // On a light card a glass button's white rim vanishes; the buttons keep an outline in both themes.
  it('outlines the secondary buttons of the settings cards in light and in dark', async () => {
    const app = files.keep(await startSignedIn(files.browser));
    const { page } = app;
    await openSettings(page);
    const buttons = '.ox-settings-card .ds-button--glass';
    expect(await page.locator(buttons).allTextContents()).toEqual(['检查更新', '退出登录']);
    for (const theme of ['浅色', '深色']) {
      await page.getByRole('radio', { name: theme }).click();
      await page.waitForTimeout(400);
      const edges = await edgeContrasts(page, buttons);
      expect(edges.every((ratio) => ratio >= EDGE), `${theme}: ${edges}`).toBe(true);
    }
  });

  it('asks before signing out and signs out on confirmation', async () => {
    const app = files.keep(await startSignedIn(files.browser));
    const { page } = app;
    await openSettings(page);
    await page.locator('.ox-settings-sign-out').click();
    const dialog = page.getByRole('alertdialog');
    expect(await dialog.locator('h2').textContent()).toBe('确定退出登录吗？');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('取消');
    await page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(0);
    await page.locator('.ox-settings-sign-out').click();
    await dialog.getByRole('button', { name: '退出登录' }).click();
    await expect.poll(() => page.locator('.ox-signin-card').count()).toBe(1);
  });
});

describe('interface language', () => {
  it('switches languages live, translates patterns with numbers, and restores the Chinese', async () => {
    const app = files.keep(await startSignedIn(files.browser));
    const { page } = app;
    await openSettings(page);
    const language = (name: string) => page.locator('.ox-language-options').locator(`button:text-is("${name}")`);
    const nav = () => page.locator('.ox-nav').innerText();

    await language('English').click();
    expect([await rootMark(page, 'lang'), await stored(page, 'oxtaven_ui_language_v1')]).toEqual(['en', 'en']);
    await expect.poll(() => heading(page)).toBe('Settings');
    expect(await nav()).toMatch(/^Home\s+Credits & rewards\s+Credit packs/);
    expect(await page.getByRole('radiogroup').first().getAttribute('aria-label')).toBe('Appearance mode');
    // The language buttons and the Liquid Glass label are never translated.
    expect(await page.locator('.ox-language-option').allTextContents()).toEqual(['简体中文', '繁體中文', 'English', '日本語', '한국어']);
    expect(await page.locator('.ox-glass-setting [translate="no"]').textContent()).toBe('Liquid Glass');
    // A text the page renders after the switch is translated too, through its pattern.
    await page.getByRole('radio', { name: 'Dark' }).click();
    expect(await page.locator('.ox-settings-note').textContent()).toBe('Always use Dark appearance');
    await pushUsage(app, { monthly_remaining_calls: 50 });
    const toast = page.locator('.ox-low-quota-toast strong');
    await expect.poll(() => toast.textContent({ timeout: 500 }).catch(() => null)).toBe('Low credits: only 50 calls left');
    await pushUsage(app, { monthly_remaining_calls: 7 });
    await expect.poll(() => toast.textContent()).toBe('Low credits: only 7 calls left');

    // Japanese starts again from the Chinese sources, never from the English; a line of its texts
    // breaks only at a <wbr> between phrases, and the text itself holds no mark.
    await language('日本語').click();
    await expect.poll(() => heading(page)).toBe('設定');
    expect(await toast.textContent()).toBe('クレジット不足：残り 7 回');
    expect(await page.locator('.ox-settings-note').textContent()).toBe('常にダーク外観を使用');
    expect(await drawn(page, '.ox-settings-note')).toBe('常に|ダーク外観を|使用');
    await language('한국어').click();
    expect(await page.locator('.ox-settings-note').textContent()).toBe('항상 다크 모양 사용');
    // Traditional Chinese fetches its conversion's tables the first time it is chosen.
    await language('繁體中文').click();
    await expect.poll(() => page.locator('.ox-settings-card:not(.ox-account-card) .ox-settings-card-title').allTextContents()).toEqual(['外觀', '提醒', '帳號與版本']);
    expect(await nav()).toContain('設定');

    await language('简体中文').click();
    expect(await rootMark(page, 'lang')).toBe('zh-CN');
    await expect.poll(() => heading(page)).toBe('设置');
    expect(await toast.textContent()).toBe('额度不足，仅剩 7 次');
    expect(await page.getByRole('radiogroup').first().getAttribute('aria-label')).toBe('外观模式');
    expect(await nav()).toMatch(/^首页\s+额度与奖励/);

    // The choice survives a reload.
    await language('English').click();
    await page.reload();
    await expect.poll(() => page.locator('.ox-nav').innerText().catch(() => '')).toMatch(/^Home/);
  });

  it.each([
    ['zh-TW', /\/zhTWTables-[^/?]*\.js(\?|$)/],
    ['en', /\/dictionaries-[^/?]*\.js(\?|$)/],
  ])('says on the sign-in card when the stored %s cannot be loaded at start', async (language, chunk) => {
    const app = await files.startApp();
    await storeBeforeLoad(app, { oxtaven_ui_language_v1: language });
    await app.context.route(chunk, (route) => route.abort('failed'));
    await app.open();
    const { page } = app;
    await page.locator('.ox-signin-card').waitFor();
    const notice = page.locator('.ox-signin-card .ox-language-failed');
    await expect.poll(() => notice.textContent({ timeout: 500 }).catch(() => null)).toBe('所选语言未能载入，界面语言没有改变');
    expect([await rootMark(page, 'lang'), await stored(page, 'oxtaven_ui_language_v1')]).toEqual(['zh-CN', language]);
  });

  it('says when the Traditional Chinese tables fail to come and fetches them again on the next pages', async () => {
    const app = files.keep(await startSignedIn(files.browser));
    const { page } = app;
    // The tables' chunk is refused twice, then served. WebKit remembers a module that failed to
    // come, so each attempt asks under an address of its own.
    const asked: string[] = [];
    await app.context.route(/\/zhTWTables-[^/?]*\.js(\?|$)/, (route) => (asked.push(route.request().url()) <= 2 ? route.abort('failed') : route.continue()));
    await openSettings(page);
    const language = (name: string) => page.locator('.ox-language-options').locator(`button:text-is("${name}")`);
    const selected = () => page.locator('.ox-language-option[aria-checked="true"]').allTextContents();
    const notice = () => page.locator('.ox-language-failed').textContent({ timeout: 500 }).catch(() => null);
    const titles = () => page.locator('.ox-settings-card-title').first().textContent();

    await language('English').click();
    await expect.poll(() => heading(page)).toBe('Settings');
    // The choice does not take: the page, its lang and the menu stay in English, and the menu says so.
    await language('繁體中文').click();
    await expect.poll(notice).toBe('The chosen language could not be loaded; the interface language has not changed');
    expect(asked.length).toBe(1);
    expect([await selected(), await rootMark(page, 'lang'), await heading(page)]).toEqual([['English'], 'en', 'Settings']);
    expect(await stored(page, 'oxtaven_ui_language_v1')).toBe('zh-TW');

    // The next page asks again; refused once more, the interface stays as it is.
    await page.locator('.ox-nav-item').first().click();
    await expect.poll(() => asked.length).toBe(2);
    // The attempt marks the page with the language it asks for until its answer comes: the refusal
    // has been taken once the mark is back.
    await expect.poll(() => rootMark(page, 'lang')).toBe('en');
    expect(await page.locator('.ox-nav').innerText()).toMatch(/^Home/);

    // The page after that has the tables: the choice takes, and the menu's line goes.
    await openSettings(page);
    await expect.poll(titles).toBe('外觀');
    expect(new Set(asked).size).toBe(3);
    expect([await selected(), await rootMark(page, 'lang'), await notice()]).toEqual([['繁體中文'], 'zh-TW', null]);
  });

  it('keeps outer white space, skips textareas and translate="no", and follows the interface changes', async () => {
    const app = files.keep(await startSignedIn(files.browser));
    const { page } = app;
    await openSettings(page);
    await page.locator('.ox-language-options').locator('button:text-is("English")').click();
    await page.evaluate(() => {
      const box = document.createElement('div');
      box.innerHTML =
        '<p id="t-a">  首页  </p><p id="t-b">Oxtaven   导航</p><textarea id="t-ta" placeholder="设置">设置</textarea>' +
        '<span translate="no"><b id="t-no" title="设置">设置</b></span><img id="t-img" alt="设置" title="ChatGPT"><p id="t-c">ChatGPT 65%</p>';
      document.body.append(box);
    });
    const read = () =>
      page.evaluate(() => {
        const q = (id: string) => document.getElementById(id)!;
        return [q('t-a').textContent, q('t-b').textContent, (q('t-ta') as HTMLTextAreaElement).value, q('t-ta').getAttribute('placeholder'),
          q('t-no').textContent, q('t-no').title, q('t-img').getAttribute('alt'), q('t-img').title, q('t-c').textContent];
      });
    await expect.poll(read).toEqual(['  Home  ', 'Oxtaven navigation', '设置', 'Settings', '设置', '设置', 'Settings', 'ChatGPT', 'ChatGPT 65%']);

    // The interface writes a new text over a translated one: the new text is the source now.
    await page.evaluate(() => void (document.getElementById('t-a')!.firstChild!.textContent = '设置'));
    await expect.poll(() => page.locator('#t-a').textContent()).toBe('Settings');
    await page.locator('.ox-language-options').locator('button:text-is("日本語")').click();
    // Japanese keeps the Latin word with the rest of its phrase.
    expect((await read()).slice(0, 4)).toEqual(['設定', 'Oxtaven ナビゲーション', '设置', '設定']);
    expect(await drawn(page, '#t-b')).toBe('[Oxtaven ナビゲーション]');

    // A text shown in phrases follows the interface: a new text, a text node taken away, a selection.
    await page.evaluate(() => {
      const p = document.createElement('p');
      p.id = 't-d';
      p.append('额度明细', document.createElement('i'), '查看充值订单和到账情况');
      document.body.append(p);
    });
    await expect.poll(() => drawn(page, '#t-d')).toBe('クレジット明細チャージ注文と|入金状況を|確認');
    const selected = () =>
      page.evaluate(() => {
        const range = document.createRange();
        range.selectNodeContents(document.getElementById('t-d')!);
        getSelection()!.removeAllRanges();
        getSelection()!.addRange(range);
        return getSelection()!.toString();
      });
    expect(await selected()).toBe('クレジット明細チャージ注文と入金状況を確認');
    // The interface's own nodes: the first text, the <i>, the second text (now empty, its phrases beside it).
    await page.evaluate(() => void ((document.getElementById('t-d')!.childNodes[2] as Text).data = '设置'));
    await expect.poll(() => drawn(page, '#t-d')).toBe('クレジット明細設定');
    await page.evaluate(() => void ((document.getElementById('t-d')!.childNodes[2] as Text).data = '查看充值订单和到账情况'));
    await expect.poll(() => drawn(page, '#t-d')).toBe('クレジット明細チャージ注文と|入金状況を|確認');
    // Emptied by the interface, the node shows nothing; given a text again, it shows that.
    await page.evaluate(() => void ((document.getElementById('t-d')!.childNodes[2] as Text).data = ''));
    await expect.poll(() => drawn(page, '#t-d')).toBe('クレジット明細');
    await page.evaluate(() => void ((document.getElementById('t-d')!.childNodes[2] as Text).data = '查看充值订单和到账情况'));
    await expect.poll(() => drawn(page, '#t-d')).toBe('クレジット明細チャージ注文と|入金状況を|確認');
    await page.evaluate(() => document.getElementById('t-d')!.childNodes[2].remove());
    await expect.poll(() => drawn(page, '#t-d')).toBe('クレジット明細');
    await page.evaluate(() => document.getElementById('t-d')!.append('设置'));
    await page.evaluate(() => document.getElementById('t-d')!.firstChild!.remove());
    await expect.poll(() => drawn(page, '#t-d')).toBe('設定');
    await page.locator('.ox-language-options').locator('button:text-is("简体中文")').click();
    expect(await read()).toEqual(['设置', 'Oxtaven   导航', '设置', '设置', '设置', '设置', '设置', 'ChatGPT', 'ChatGPT 65%']);
    expect(await page.locator('#t-d').innerHTML()).toBe('<i></i>设置');
  });
});
