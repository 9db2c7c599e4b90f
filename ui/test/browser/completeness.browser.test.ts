// Every Chinese text the interface renders has a translation: the sign-in card and every page of
// the signed-in layout (with its account panel, sign-out dialog and low-quota toast) are shown in
// each language, and every text node or translated attribute whose Chinese source the language's
// dictionary does not cover (or, in zh-TW, that still shows simplified characters) is listed, with
// the language and the views where it was seen.
import { afterAll, beforeAll, describe, it } from 'vitest';
import * as OpenCC from 'opencc-js/cn2t';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, startTestApp, type TestApp } from './harness';
import { TEST_EMAIL } from './signedIn';

// Texts the fake gateway supplies as data (package names); server data has no translation.
const GATEWAY_TEXTS = new Set(['小额度包', '大额度包']);

const LANGUAGES = ['en', 'ja', 'ko', 'zh-TW'] as const;
type Language = (typeof LANGUAGES)[number];

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

interface Rendered {
  /** The Chinese source, prefixed "[attribute] " for an attribute. */
  source: string;
  shown: string;
  /** The page's dictionary covers the source in the page's language. */
  covered: boolean;
}

/** The texts on screen whose source is Chinese: text nodes and the five attributes, outside translate="no". */
function renderedChinese(page: Page, language: Language): Promise<Rendered[]> {
  return page.evaluate((lang) => {
    type Hooks = { hasTranslation(text: string, language: string): boolean; sourceOf(node: Node, attribute?: string): string | null };
    const i18n = (window as unknown as { __oxtavenI18n: Hooks }).__oxtavenI18n;
    const han = /[\u3400-\u9fff]/;
    const clean = (text: string) => text.trim().replace(/\s+/g, ' ');
    const attributes = ['aria-label', 'placeholder', 'title', 'alt', 'aria-valuetext'];
    const out: { source: string; shown: string; covered: boolean }[] = [];
    const add = (prefix: string, source: string | null, shown: string) => {
      if (source && han.test(source)) out.push({ source: prefix + clean(source), shown: clean(shown), covered: i18n.hasTranslation(source, lang) });
    };
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (let node: Node | null = walker.currentNode; node; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) {
        const parent = node.parentElement;
        if (parent && !parent.closest('[translate="no"], script, style, textarea')) add('', i18n.sourceOf(node), (node as Text).data);
      } else {
        const element = node as Element;
        if (element.closest('[translate="no"]')) continue;
        for (const name of attributes) if (element.hasAttribute(name)) add(`[${name}] `, i18n.sourceOf(element, name), element.getAttribute(name)!);
      }
    }
    return out;
  }, language);
}

const toTraditional = OpenCC.Converter({ from: 'cn', to: 'tw' });

/** Missing: no entry or pattern (en, ja, ko), or simplified characters left on screen (zh-TW). */
function untranslated({ source, shown, covered }: Rendered, language: Language): boolean {
  if (GATEWAY_TEXTS.has(source)) return false;
  return language === 'zh-TW' ? toTraditional(shown) !== shown : !covered;
}

class Report {
  private seen = new Map<string, Set<string>>();

  async collect(page: Page, language: Language, view: string) {
    // Pages may still be loading their records: read until two reads agree.
    let last = '';
    let texts: Rendered[] = [];
    for (let i = 0; i < 12; i++) {
      texts = await renderedChinese(page, language);
      const now = JSON.stringify(texts);
      if (now === last) break;
      last = now;
      await page.waitForTimeout(150);
    }
    for (const text of texts) {
      if (!untranslated(text, language)) continue;
      const key = `${language}\t${text.source}`;
      if (!this.seen.has(key)) this.seen.set(key, new Set());
      this.seen.get(key)!.add(view);
    }
  }

  lines(): string[] {
    return [...this.seen].map(([key, views]) => {
      const [language, text] = key.split('\t');
      return `  [${language}] ${JSON.stringify(text)}  (${[...views].join(', ')})`;
    });
  }
}

async function setLanguageBeforeLoad(app: TestApp, language: string) {
  await app.page.evaluate((l) => localStorage.setItem('oxtaven_ui_language_v1', l), language);
  await app.page.reload();
}

describe('translation completeness', () => {
  it('translates every Chinese text of every page in en, ja, ko and zh-TW', async () => {
    const app = await startTestApp(browser);
    const report = new Report();
    try {
      const { page, gateway } = app;
      gateway.state.addUser(TEST_EMAIL, 'pw');
      // A low quota puts the reminder toast on every page.
      gateway.state.findUser(TEST_EMAIL)!.usage.monthly_remaining_calls = 50;
      await app.open();

      for (const language of LANGUAGES) {
        await setLanguageBeforeLoad(app, language);
        await page.locator('.ox-signin-card').waitFor();
        await report.collect(page, language, 'sign-in');
        await page.locator('.ox-mode-switch button').nth(1).click();
        await report.collect(page, language, 'sign-up');
        await page.locator('.ox-mode-switch button').nth(0).click();
      }

      await page.locator('input[type="email"]').fill(TEST_EMAIL);
      await page.locator('input[type="password"]').first().fill('pw');
      await page.locator('.ox-signin-submit').click();
      await page.locator('.ox-shell').waitFor();

      for (const language of LANGUAGES) {
        await setLanguageBeforeLoad(app, language);
        await page.locator('.ox-shell').waitFor();
        const items = page.locator('.ox-nav-item');
        const count = await items.count();
        for (let i = 0; i < count; i++) {
          await items.nth(i).click();
          const view = (await page.locator('.ox-shell').getAttribute('data-page')) ?? `page ${i}`;
          await report.collect(page, language, view);
        }
        await page.locator('.ox-account-entry').click();
        await report.collect(page, language, 'account panel');
        await page.locator('.ox-account-panel button').last().click();
        await report.collect(page, language, 'sign-out dialog');
        await page.keyboard.press('Escape');
      }
    } finally {
      await app.close();
    }
    const lines = report.lines();
    if (lines.length) throw new Error(`${lines.length} rendered texts have no translation:\n${lines.join('\n')}`);
  }, 480_000);
});
