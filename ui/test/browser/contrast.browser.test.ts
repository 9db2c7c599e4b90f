// Every text is readable in the light and in the dark theme: at every state of the interface,
// axe-core's colour-contrast rule (WCAG AA) runs in the page under both colour schemes, and again
// in every scroller scrolled screen by screen, so no text below the fold goes unmeasured. Text that
// axe cannot judge (a picture or gradient behind it, a one-character badge, a sticky header partly
// over it) and every text of a dialog or popover are measured from the pixels: the text is made
// transparent, the box it covers is photographed, and its colour is compared with what is actually
// painted behind it there.
import axe from 'axe-core';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { photograph, type Photographed } from './pixels';
import { settle, walkBrowser, walkStates } from './states';

const SCHEMES = ['light', 'dark'] as const;

const browser = walkBrowser();

interface Finding {
  target: string;
  html: string;
  detail: string;
}

type Node = { target: string[]; html: string; any: { message: string; data?: { messageKey?: string } | null }[] };

/** The part of the page that is read: under an open modal dialog the page is inert and dimmed on purpose. */
const READ_ROOT = '[aria-modal="true"]';

/** Runs axe's colour-contrast rule over `within` (a selector), else over what is read. */
async function runAxe(page: Page, within?: string): Promise<{ violations: Node[]; incomplete: Node[] }> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axe.source });
  return page.evaluate(async ({ within, readRoot }) => {
    const run = (window as unknown as { axe: typeof axe }).axe.run;
    const root = (within && document.querySelector(within)) || document.querySelector(readRoot) || document;
    const result = await run(root, { runOnly: { type: 'rule', values: ['color-contrast'] }, resultTypes: ['violations', 'incomplete'] });
    const nodes = (list: typeof result.violations) =>
      list.flatMap((rule) => rule.nodes.map((n) => ({ target: n.target.map(String), html: n.html, any: n.any.map((c) => ({ message: c.message, data: c.data })) })));
    return { violations: nodes(result.violations), incomplete: nodes(result.incomplete) };
  }, { within, readRoot: READ_ROOT });
}

// Undecided results the pixels cannot decide either: no text to read (an icon font's glyph, an
// empty field).
const NOT_TEXT = new Set(['nonBmp', 'emptyValue']);

/**
 * Selectors for every element with text of its own inside the dialogs and popovers on screen:
 * their text is measured against what is painted behind them, page included.
 */
function dialogTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    let n = 0;
    for (const dialog of document.querySelectorAll('[role="dialog"], [role="alertdialog"]')) {
      for (const element of [dialog, ...dialog.querySelectorAll('*')]) {
        const own = [...element.childNodes].some((c) => c.nodeType === Node.TEXT_NODE && c.textContent?.trim());
        if (!own || !(element as HTMLElement).checkVisibility?.()) continue;
        (element as HTMLElement).dataset.contrastText = String(++n);
        out.push(`[data-contrast-text="${n}"]`);
      }
    }
    return out;
  });
}

interface Measured {
  target: string;
  ratio: number;
  needed: number;
}

/**
 * The worst contrast (the 5th percentile over the box its text covers) of each text of `targets`
 * on screen against what lies behind it: all of them are made transparent at once and the window
 * is photographed once.
 */
async function pixelContrast(page: Page, targets: string[]): Promise<Measured[]> {
  const boxes = await page.evaluate((selectors) => {
    const out: { target: string; color: string; needed: number; x: number; y: number; width: number; height: number }[] = [];
    for (const target of selectors) {
      const element = document.querySelector<HTMLElement>(target);
      if (!element) continue;
      // The box of the element's own text, not of its children (an icon, a badge) drawn beside it.
      const rect = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
      for (const child of element.childNodes) {
        if (child.nodeType !== Node.TEXT_NODE || !child.textContent?.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(child);
        const r = range.getBoundingClientRect();
        rect.left = Math.min(rect.left, r.left);
        rect.top = Math.min(rect.top, r.top);
        rect.right = Math.max(rect.right, r.right);
        rect.bottom = Math.max(rect.bottom, r.bottom);
      }
      if (rect.left === Infinity) continue;
      // Only the part a scroller shows: the rest is measured when it is scrolled into view.
      for (let e = element.parentElement; e; e = e.parentElement) {
        if (getComputedStyle(e).overflowY === 'visible' && getComputedStyle(e).overflowX === 'visible') continue;
        const clip = e.getBoundingClientRect();
        rect.left = Math.max(rect.left, clip.left);
        rect.top = Math.max(rect.top, clip.top);
        rect.right = Math.min(rect.right, clip.right);
        rect.bottom = Math.min(rect.bottom, clip.bottom);
      }
      // Text that something else (a sticky header) covers here is measured where it is not covered.
      const hit = document.elementFromPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
      if (!hit || !(element.contains(hit) || hit.contains(element))) continue;
      const x = Math.max(0, Math.floor(rect.left));
      const y = Math.max(0, Math.floor(rect.top));
      const width = Math.min(innerWidth, Math.ceil(rect.right)) - x;
      const height = Math.min(innerHeight, Math.ceil(rect.bottom)) - y;
      if (width < 2 || height < 2) continue;
      const style = getComputedStyle(element);
      const size = parseFloat(style.fontSize);
      const bold = Number(style.fontWeight) >= 700;
      out.push({ target, color: style.color, needed: size >= 24 || (bold && size >= 18.66) ? 3 : 4.5, x, y, width, height });
    }
    for (const { target } of out) {
      const element = document.querySelector<HTMLElement>(target)!;
      element.dataset.contrastProbe = '1';
      element.style.setProperty('color', 'transparent', 'important');
      element.style.setProperty('-webkit-text-fill-color', 'transparent', 'important');
      element.style.setProperty('text-shadow', 'none', 'important');
    }
    return out;
  }, targets);
  if (!boxes.length) return [];
  // Only the part of the window the boxes cover is photographed: a smaller picture is much quicker.
  const left = Math.min(...boxes.map((b) => b.x));
  const top = Math.min(...boxes.map((b) => b.y));
  const clip = { x: left, y: top, width: Math.max(...boxes.map((b) => b.x + b.width)) - left, height: Math.max(...boxes.map((b) => b.y + b.height)) - top };
  try {
    await photograph(page, clip);
  } finally {
    await page.evaluate(() => {
      for (const element of document.querySelectorAll<HTMLElement>('[data-contrast-probe]')) {
        for (const name of ['color', '-webkit-text-fill-color', 'text-shadow']) element.style.removeProperty(name);
        delete element.dataset.contrastProbe;
      }
    });
  }
  return page.evaluate(
    ({ boxes, clip }) => {
      const { __oxShot: { context }, __oxLuminance: luminance } = window as unknown as Photographed;
      return boxes.map((box) => {
        const pixels = context.getImageData(box.x - clip.x, box.y - clip.y, box.width, box.height).data;
        // "rgb(r g b / a)" in 0..255, or "color(srgb r g b / a)" in 0..1 (what color-mix gives).
        const srgb = box.color.startsWith('color(');
        const [r, g, b, a = 1] = box.color
          .replace(/^color\(srgb/, '')
          .match(/[\d.]+/g)!
          .map((v, k) => (srgb && k < 3 ? Number(v) * 255 : Number(v)));
        // A typed array and no allocation per pixel: a large box has a hundred thousand of them.
        const ratios = new Float64Array(pixels.length / 4);
        for (let i = 0; i < pixels.length; i += 4) {
          const br = pixels[i];
          const bg = pixels[i + 1];
          const bb = pixels[i + 2];
          const l1 = luminance(a * r + (1 - a) * br, a * g + (1 - a) * bg, a * b + (1 - a) * bb);
          const l2 = luminance(br, bg, bb);
          ratios[i / 4] = (Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05);
        }
        ratios.sort();
        return { target: box.target, ratio: ratios[Math.floor(ratios.length * 0.05)], needed: box.needed };
      });
    },
    { boxes, clip },
  );
}

class Findings {
  readonly seen = new Map<string, { finding: Finding; views: Set<string> }>();

  add(view: string, finding: Finding) {
    const key = `${finding.target}\t${finding.detail.replace(/[\d.]+/g, '#')}`;
    if (!this.seen.has(key)) this.seen.set(key, { finding, views: new Set() });
    this.seen.get(key)!.views.add(view);
  }

  lines(): string[] {
    return [...this.seen.values()].map(({ finding, views }) => `  ${finding.target}: ${finding.detail}\n    ${finding.html.slice(0, 160)}\n    (${[...views].join(', ')})`);
  }
}

/** Measures what is on screen now: axe's verdicts, and from the pixels what axe left undecided and the dialogs' texts. */
async function measure(page: Page, label: string, findings: Findings, within?: string): Promise<void> {
  const { violations, incomplete } = await runAxe(page, within);
  for (const node of violations) findings.add(label, { target: node.target.join(' '), html: node.html, detail: node.any[0]?.message ?? '' });
  const undecided = incomplete.filter((node) => !NOT_TEXT.has(node.any[0]?.data?.messageKey ?? ''));
  const html = new Map(undecided.map((node) => [node.target.join(' '), node.html]));
  for (const target of await dialogTexts(page)) if (!html.has(target)) html.set(target, '(dialog text)');
  try {
    for (const measured of await pixelContrast(page, [...html.keys()])) {
      if (measured.ratio >= measured.needed) continue;
      const target = measured.target.startsWith('[data-contrast-text') ? await describeText(page, measured.target) : measured.target;
      findings.add(label, { target, html: html.get(measured.target)!, detail: `contrast ${measured.ratio.toFixed(2)} against what is painted behind, needs ${measured.needed}` });
    }
  } finally {
    await page.evaluate(() => document.querySelectorAll<HTMLElement>('[data-contrast-text]').forEach((e) => delete e.dataset.contrastText));
  }
}

/** A tagged dialog text's place and words, for the report. */
const describeText = (page: Page, selector: string) =>
  page.evaluate((s) => {
    const e = document.querySelector(s)!;
    return `${e.tagName.toLowerCase()}.${[...e.classList].join('.')} "${e.textContent!.trim().slice(0, 40)}"`;
  }, selector);

/**
 * The scrollers of what is read, each tagged so axe can be pointed at it: elements whose content
 * is taller than their box and that scroll it.
 */
function scrollers(page: Page): Promise<string[]> {
  return page.evaluate((readRoot) => {
    const root = document.querySelector(readRoot) ?? document.body;
    const out: string[] = [];
    for (const element of [root, ...root.querySelectorAll<HTMLElement>('*')] as HTMLElement[]) {
      const overflow = getComputedStyle(element).overflowY;
      if ((overflow !== 'auto' && overflow !== 'scroll') || element.scrollHeight <= element.clientHeight + 4 || !element.checkVisibility()) continue;
      element.dataset.contrastScroller = String(out.length);
      out.push(`[data-contrast-scroller="${out.length}"]`);
    }
    return out;
  }, READ_ROOT);
}

/** Scrolls `selector` to `top` (clamped); answers whether it moved. */
const scrollTo = (page: Page, selector: string, top: number) =>
  page.evaluate(
    ({ selector, top }) => {
      const element = document.querySelector(selector)!;
      const before = element.scrollTop;
      element.scrollTop = top;
      return element.scrollTop !== before;
    },
    { selector, top },
  );

async function check(page: Page, view: string, findings: Findings): Promise<void> {
  // Both schemes, the one the page shows (where the last state left it) first: each switch repaints
  // the whole window, so a state costs one switch rather than two.
  const shown = await page.evaluate(() => document.documentElement.getAttribute('data-theme'));
  for (const scheme of shown === 'dark' ? [...SCHEMES].reverse() : SCHEMES) {
    await page.emulateMedia({ colorScheme: scheme });
    await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(scheme);
    await settle(page);
    const label = `${view} [${scheme}]`;
    await measure(page, label, findings);
    // Each scroller a screen at a time (with some overlap), then back where it was.
    for (const scroller of await scrollers(page)) {
      const { start, step } = await page.evaluate((s) => {
        const e = document.querySelector(s)!;
        return { start: e.scrollTop, step: Math.max(40, Math.floor(e.clientHeight * 0.8)) };
      }, scroller);
      let top = 0;
      await scrollTo(page, scroller, 0);
      while (await scrollTo(page, scroller, (top += step))) {
        await settle(page);
        await measure(page, `${label} scrolled`, findings, scroller);
      }
      await scrollTo(page, scroller, start);
    }
    await page.evaluate(() => document.querySelectorAll<HTMLElement>('[data-contrast-scroller]').forEach((e) => delete e.dataset.contrastScroller));
    await settle(page);
  }
}

describe('colour contrast', () => {
  it('passes WCAG AA colour contrast at every state in the light and the dark theme', async () => {
    const findings = new Findings();
    await walkStates(browser(), (page, view) => check(page, view, findings));
    const lines = findings.lines();
    if (lines.length) throw new Error(`${lines.length} texts lack contrast:\n${lines.join('\n')}`);
  }, 1_750_000);
});
