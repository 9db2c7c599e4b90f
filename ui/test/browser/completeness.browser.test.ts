// Every Chinese text the interface renders has a translation, at every state the state walk
// reaches (the sign-in card's modes, every page with its account panel, toast and dialogs, the
// checkout steps, the order selection, the help threads, the account's own states with the texts
// the native side sends, every state of the WeChat page, and the home views), in each language. At
// each state the page is switched to the language in place, and listed are: every text node or
// translated attribute whose Chinese source the language's dictionary does not cover (or, in zh-TW,
// that still shows simplified characters or another word than Taiwan's for a thing), any Chinese
// still on screen in English or Korean, and words of two adjacent texts that run together with no
// space between them.
import { describe, it } from 'vitest';
import * as OpenCC from 'opencc-js/cn2t';
import type { Page } from 'playwright-core';
import { taiwanForm } from '../../src/i18n/zhTWWording';
import { walkBrowser, walkStates } from './states';

// Free text the fake gateway supplies as data (its error message): server data has no translation,
// and in another language it follows the name of the step that failed. The walk's own records hold
// no Chinese.
const gatewayText = (source: string) => /(^|：)邮箱或密码错误$/.test(source);

const LANGUAGES = ['en', 'ja', 'ko', 'zh-TW'] as const;
type Language = (typeof LANGUAGES)[number];

const browser = walkBrowser();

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
        // A text shown as phrases is an empty node with the translator's own element right after it.
        const beside = node.nextSibling;
        const shown = beside instanceof Element && beside.hasAttribute('data-ox-shown-beside') ? (beside.textContent ?? '') : (node as Text).data;
        if (parent && !parent.closest('[translate="no"], script, style, textarea')) add('', i18n.sourceOf(node), shown);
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

/**
 * Missing: no entry or pattern (en, ja, ko); simplified characters left on screen, or a text that
 * is not its source as Taiwan writes it (zh-TW), such as a text with a count that keeps a mainland
 * word its neighbours give in Taiwan's form.
 */
function untranslated({ source, shown, covered }: Rendered, language: Language): boolean {
  if (gatewayText(source)) return false;
  if (language !== 'zh-TW') return !covered;
  return toTraditional(shown) !== shown || shown !== taiwanForm(source.replace(/^\[[a-z-]+\] /, ''));
}

class Report {
  private seen = new Map<string, Set<string>>();

  private note(language: Language, text: string, view: string) {
    const key = `${language}\t${text}`;
    if (!this.seen.has(key)) this.seen.set(key, new Set());
    this.seen.get(key)!.add(view);
  }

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
      if (untranslated(text, language)) this.note(language, JSON.stringify(text.source), view);
      else if (SPACED.has(language) && /[\u3400-\u9fff]/.test(text.shown) && !gatewayText(text.source)) {
        this.note(language, `${JSON.stringify(text.source)} shows ${JSON.stringify(text.shown)}`, view);
      }
    }
    if (SPACED.has(language)) for (const glued of await gluedWords(page)) this.note(language, `run together: ${JSON.stringify(glued)}`, view);
  }

  lines(): string[] {
    return [...this.seen].map(([key, views]) => {
      const [language, text] = key.split('\t');
      return `  [${language}] ${text}  (${[...views].join(', ')})`;
    });
  }
}

/** The languages that write spaces between words, and show no Chinese characters. */
const SPACED = new Set<Language>(['en', 'ko']);

/**
 * Two neighbouring texts of one line (no block boundary between them), at least one translated,
 * whose words meet with no space: "Choose" and "Light pack" shown as "ChooseLight pack".
 */
function gluedWords(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    type Hooks = { sourceOf(node: Node): string | null };
    const i18n = (window as unknown as { __oxtavenI18n: Hooks }).__oxtavenI18n;
    const han = /[\u3400-\u9fff]/;
    const inline = (element: Element | null, until: Element) => {
      for (let e = element; e && e !== until; e = e.parentElement) if (getComputedStyle(e).display !== 'inline') return false;
      return true;
    };
    const line = (node: Node) => {
      let e = node.parentElement;
      while (e && getComputedStyle(e).display === 'inline') e = e.parentElement;
      return e;
    };
    const out: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    let previous: Text | null = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      // A line break parts the texts on either side.
      if (node.nodeType === Node.ELEMENT_NODE) {
        if ((node as Element).tagName === 'BR') previous = null;
        continue;
      }
      const text = node as Text;
      if (!text.parentElement || text.parentElement.closest('script, style, textarea, [translate="no"]') || !text.parentElement.checkVisibility()) {
        previous = null;
        continue;
      }
      if (text.data === '') continue;
      if (previous) {
        const block = line(text);
        const joined = block && block === line(previous) && inline(text.parentElement, block) && inline(previous.parentElement, block);
        const translated = [previous, text].some((t) => han.test(i18n.sourceOf(t) ?? ''));
        if (joined && translated && /[\p{L}\p{N}:;,.!?)]$/u.test(previous.data) && /^[\p{L}(]/u.test(text.data)) {
          const digitThenHangul = /\p{N}$/u.test(previous.data) && /^\p{Script=Hangul}/u.test(text.data);
          if (!digitThenHangul) out.push(`${previous.data.slice(-20)}|${text.data.slice(0, 20)}`);
        }
      }
      previous = text;
    }
    return out;
  });
}

type Switch = { setLanguage(language: string): Promise<void> };
const switchLanguage = (page: Page, language: string) =>
  page.evaluate((l) => (window as unknown as { __oxtavenAppearance: Switch }).__oxtavenAppearance.setLanguage(l), language);

describe('translation completeness', () => {
  it('translates every Chinese text at every state in en, ja, ko and zh-TW', async () => {
    const report = new Report();
    await walkStates(browser(), async (page, view) => {
      for (const language of LANGUAGES) {
        await switchLanguage(page, language);
        await report.collect(page, language, view);
      }
      await switchLanguage(page, 'zh-CN');
    });
    const lines = report.lines();
    if (lines.length) throw new Error(`${lines.length} rendered texts have no translation:\n${lines.join('\n')}`);
  }, 1_750_000);
});
