// Every text is readable in the light and in the dark theme: at every state of the interface,
// axe-core's colour-contrast rule (WCAG AA) runs in the page under both colour schemes. Text that
// axe cannot judge because a picture or gradient lies behind it is measured from the pixels: the
// text is made transparent, the box it covers is photographed, and its colour is compared with what
// lies behind it there.
import axe from 'axe-core';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { settle, walkBrowser, walkStates } from './states';

const SCHEMES = ['light', 'dark'] as const;

const browser = walkBrowser();

interface Finding {
  target: string;
  html: string;
  detail: string;
}

type Node = { target: string[]; html: string; any: { message: string; data?: { messageKey?: string } | null }[] };

async function runAxe(page: Page): Promise<{ violations: Node[]; incomplete: Node[] }> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ content: axe.source });
  return page.evaluate(async () => {
    const run = (window as unknown as { axe: typeof axe }).axe.run;
    // Under an open modal dialog the page is inert and dimmed on purpose: only the dialog is read.
    const modal = document.querySelector('[aria-modal="true"]');
    const result = await run(modal ?? document, { runOnly: { type: 'rule', values: ['color-contrast'] }, resultTypes: ['violations', 'incomplete'] });
    const nodes = (list: typeof result.violations) =>
      list.flatMap((rule) => rule.nodes.map((n) => ({ target: n.target.map(String), html: n.html, any: n.any.map((c) => ({ message: c.message, data: c.data })) })));
    return { violations: nodes(result.violations), incomplete: nodes(result.incomplete) };
  });
}

// What keeps axe from judging a text where the pixels can tell instead: a picture, a gradient or
// a pseudo-element behind it. (Text under a dialog's backdrop is left out: it is not for reading.)
const PICTURE_REASONS = new Set(['bgImage', 'bgGradient', 'imgNode', 'pseudoContent', 'bgFilter']);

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
  let picture: Buffer;
  try {
    picture = await page.screenshot();
  } finally {
    await page.evaluate(() => {
      for (const element of document.querySelectorAll<HTMLElement>('[data-contrast-probe]')) {
        for (const name of ['color', '-webkit-text-fill-color', 'text-shadow']) element.style.removeProperty(name);
        delete element.dataset.contrastProbe;
      }
    });
  }
  return page.evaluate(
    async ({ png, boxes }) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d')!;
      context.drawImage(image, 0, 0);
      const channel = (c: number) => {
        const s = c / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      };
      const luminance = (x: number, y: number, z: number) => 0.2126 * channel(x) + 0.7152 * channel(y) + 0.0722 * channel(z);
      return boxes.map((box) => {
        const pixels = context.getImageData(box.x, box.y, box.width, box.height).data;
        // "rgb(r g b / a)" in 0..255, or "color(srgb r g b / a)" in 0..1 (what color-mix gives).
        const srgb = box.color.startsWith('color(');
        const [r, g, b, a = 1] = box.color
          .replace(/^color\(srgb/, '')
          .match(/[\d.]+/g)!
          .map((v, k) => (srgb && k < 3 ? Number(v) * 255 : Number(v)));
        const ratios: number[] = [];
        for (let i = 0; i < pixels.length; i += 4) {
          const back = [pixels[i], pixels[i + 1], pixels[i + 2]];
          const ink = [r, g, b].map((c, k) => a * c + (1 - a) * back[k]);
          const l1 = luminance(ink[0], ink[1], ink[2]);
          const l2 = luminance(back[0], back[1], back[2]);
          ratios.push((Math.max(l1, l2) + 0.05) / (Math.min(l1, l2) + 0.05));
        }
        ratios.sort((x, y) => x - y);
        return { target: box.target, ratio: ratios[Math.floor(ratios.length * 0.05)], needed: box.needed };
      });
    },
    { png: picture.toString('base64'), boxes },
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

async function check(page: Page, view: string, findings: Findings): Promise<void> {
  for (const scheme of SCHEMES) {
    await page.emulateMedia({ colorScheme: scheme });
    await expect.poll(() => page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe(scheme);
    await settle(page);
    const { violations, incomplete } = await runAxe(page);
    for (const node of violations) findings.add(`${view} [${scheme}]`, { target: node.target.join(' '), html: node.html, detail: node.any[0]?.message ?? '' });
    const overPictures = incomplete.filter((node) => PICTURE_REASONS.has(node.any[0]?.data?.messageKey ?? ''));
    const html = new Map(overPictures.map((node) => [node.target.join(' '), node.html]));
    for (const measured of await pixelContrast(page, [...html.keys()])) {
      if (measured.ratio >= measured.needed) continue;
      findings.add(`${view} [${scheme}]`, {
        target: measured.target,
        html: html.get(measured.target)!,
        detail: `contrast ${measured.ratio.toFixed(2)} over a picture, needs ${measured.needed}`,
      });
    }
  }
}

describe('colour contrast', () => {
  it('passes WCAG AA colour contrast at every state in the light and the dark theme', async () => {
    const findings = new Findings();
    await walkStates(browser(), (page, view) => check(page, view, findings));
    const lines = findings.lines();
    if (lines.length) throw new Error(`${lines.length} texts lack contrast:\n${lines.join('\n')}`);
  }, 900_000);
});
