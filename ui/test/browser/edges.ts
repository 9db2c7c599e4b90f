// How far an element stands off what lies around it, measured from the pixels: the colour just
// inside its edge against the colour just outside, at the middle of each side.
import type { Page } from 'playwright-core';
import { photograph, type Photographed } from './pixels';

/**
 * For each element `selector` matches, scrolled into view, the lowest over its four sides of the
 * contrast ratio (WCAG) between its outermost pixel and the pixel 3 px outside it: 1 where a side
 * melts into what lies around it.
 */
export async function edgeContrasts(page: Page, selector: string): Promise<number[]> {
  const count = await page.locator(selector).count();
  const out: number[] = [];
  for (let i = 0; i < count; i++) out.push(await edgeContrast(page, selector, i));
  return out;
}

async function edgeContrast(page: Page, selector: string, index: number): Promise<number> {
  const box = await page.evaluate(
    ({ selector, index }) => {
      const element = document.querySelectorAll(selector)[index];
      element.scrollIntoView({ block: 'center', inline: 'center' });
      const r = element.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    },
    { selector, index },
  );
  const pad = 5;
  const x = Math.max(0, Math.floor(box.x - pad));
  const y = Math.max(0, Math.floor(box.y - pad));
  const clip = { x, y, width: Math.ceil(box.x + box.width + pad) - x, height: Math.ceil(box.y + box.height + pad) - y };
  await photograph(page, clip);
  return page.evaluate(
    ({ box, clip }) => {
      const { __oxShot: { context, scale }, __oxLuminance } = window as unknown as Photographed;
      const luminance = (px: number, py: number) => {
        const [r, g, b] = context.getImageData(Math.floor((px - clip.x) * scale), Math.floor((py - clip.y) * scale), 1, 1).data;
        return __oxLuminance(r, g, b);
      };
      const ratio = (a: number, b: number) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      const mx = box.x + box.width / 2;
      const my = box.y + box.height / 2;
      const sides = [
        [box.x + 0.5, my, box.x - 3, my],
        [box.x + box.width - 0.5, my, box.x + box.width + 3, my],
        [mx, box.y + 0.5, mx, box.y - 3],
        [mx, box.y + box.height - 0.5, mx, box.y + box.height + 3],
      ];
      return Math.min(...sides.map(([ix, iy, ox, oy]) => ratio(luminance(ix, iy), luminance(ox, oy))));
    },
    { box, clip },
  );
}
