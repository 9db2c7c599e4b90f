// Moving through the interface by keyboard alone, and where the keyboard focus must be after each
// step: on something the user sees and can go on from, never the page body.
import type { Page } from 'playwright-core';
import { expect } from 'vitest';

/**
 * What is wrong with where the keyboard focus rests, or null: on the page body, on an element that
 * cannot hold the focus by the page's own definition (the one its focus guard acts on: gone,
 * disabled, hidden, not drawn; a visually hidden field inside a label is drawn by its label), or
 * where the user does not see it: transparent, off screen, covered by another, or outside the open
 * modal dialog.
 */
export function focusProblem(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    const active = document.activeElement;
    const describe = (element: Element) =>
      `<${element.tagName.toLowerCase()} class="${element.getAttribute('class') ?? ''}"> "${(element.textContent ?? '').trim().slice(0, 40)}"`;
    if (!active || active === document.body || active === document.documentElement) return 'the page body';
    const focus = (window as unknown as { __oxtavenFocus?: { whyUnusable(element: Element): string | null } }).__oxtavenFocus;
    if (!focus) throw new Error('the page has no focus test seam');
    const why = focus.whyUnusable(active);
    if (why) return `${why} ${describe(active)}`;
    const modal = [...document.querySelectorAll('[aria-modal="true"]')].at(-1);
    if (modal && !modal.contains(active)) return `outside the open dialog: ${describe(active)}`;
    const box0 = active.getBoundingClientRect();
    const drawn = box0.width <= 1 && box0.height <= 1 ? (active.closest('label') ?? active) : active;
    if (!drawn.checkVisibility({ opacityProperty: true })) return `transparent ${describe(active)}`;
    const box = drawn.getBoundingClientRect();
    const x = Math.min(Math.max(box.left + box.width / 2, 0), innerWidth - 1);
    const y = Math.min(Math.max(box.top + box.height / 2, 0), innerHeight - 1);
    if (box.bottom <= 0 || box.top >= innerHeight || box.right <= 0 || box.left >= innerWidth) return `off screen ${describe(active)}`;
    const hit = document.elementFromPoint(x, y);
    const through = hit?.contains(drawn) && getComputedStyle(drawn).pointerEvents === 'none';
    if (!hit || !(drawn.contains(hit) || through)) return `${describe(active)} covered by ${hit ? describe(hit) : 'nothing'}`;
    return null;
  });
}

/** Waits until the keyboard focus rests somewhere usable (see `focusProblem`) after `step`. */
export async function expectFocusHeld(page: Page, step: string): Promise<void> {
  await expect.poll(() => focusProblem(page), { message: `focus after ${step}`, timeout: 5_000 }).toBeNull();
}

/**
 * The Chinese source of the focused element's name in any interface language: its aria-label, else
 * its text, as written before the translation layer changed it.
 */
export function focusedName(page: Page): Promise<string | null> {
  return page.evaluate(() => {
    const i18n = (window as unknown as { __oxtavenI18n: { sourceOf(node: Node, attribute?: string): string | null } }).__oxtavenI18n;
    const active = document.activeElement;
    if (!active || active === document.body) return null;
    if (active.hasAttribute('aria-label')) return i18n.sourceOf(active, 'aria-label');
    if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) return i18n.sourceOf(active, 'placeholder');
    const texts: string[] = [];
    const walker = document.createTreeWalker(active, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(i18n.sourceOf(node) ?? '');
    return texts.join('').replace(/\s+/g, ' ').trim();
  });
}

/**
 * Presses Tab until the element named `name` (its Chinese name, in any interface language; a
 * field by its placeholder) has the focus.
 */
export async function tabTo(page: Page, name: string | RegExp): Promise<void> {
  const seen: (string | null)[] = [];
  for (let i = 0; i < 150; i++) {
    const now = await focusedName(page);
    if (now !== null && (typeof name === 'string' ? now === name : name.test(now))) return;
    seen.push(now);
    await page.keyboard.press('Tab');
  }
  throw new Error(`no Tab stop named ${String(name)}; passed ${JSON.stringify([...new Set(seen)])}`);
}

/** Tabs to `name`, presses `key` there, and checks where the focus rests afterwards. */
export async function pressOn(page: Page, name: string | RegExp, key = 'Enter'): Promise<void> {
  await tabTo(page, name);
  await page.keyboard.press(key);
  await expectFocusHeld(page, `${key} on ${String(name)}`);
}
