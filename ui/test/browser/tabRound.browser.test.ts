// The Tab walk's round on a small page of its own: the browser handing the focus back after it left
// the page is part of the round whenever it arrives before the next key, and a focus the page moves
// by itself between keys fails it.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser } from './harness';
import { walkRound, type PressKey } from './tabRound';

const PAGE = `
  <nav><button>one</button><button>two</button><button>three</button></nav>
  <main><h1 tabindex="-1">Title</h1><button>four</button><button>five</button></main>
  <script>window.__oxtavenFocus = { whyUnusable: () => null };</script>`;

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
});

async function withPage(test: (page: Page) => Promise<void>): Promise<void> {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.setContent(PAGE);
    await test(page);
  } finally {
    await context.close();
  }
}

const pageButtons = (page: Page) => page.evaluate(() => [...document.querySelectorAll('button')].map((b) => b.textContent));

/**
 * Presses as the browser does on a crowded machine: a key that took the focus out of the page leaves
 * it on the body for the round to read, and only then does the browser hand it back to the page's
 * first stop (its last for Shift+Tab), just before the next key.
 */
const handingBackLate = (): PressKey => {
  let left = false;
  return async (page, key) => {
    if (left) {
      await page.evaluate((last) => {
        const buttons = document.querySelectorAll('button');
        buttons[last ? buttons.length - 1 : 0].focus();
      }, key === 'Shift+Tab');
    }
    await page.keyboard.press(key);
    left = await page.evaluate(() => document.activeElement === document.body);
  };
};

describe('a round by Tab and by Shift+Tab', () => {
  // Shift+Tab from the page's last stop, where the WeChat page's connected view puts the round's
  // start: a hand-back read late once made the round skip that stop and get caught on the one before.
  it.each([
    ['Tab', true, 'h1'],
    ['Shift+Tab', false, 'button >> nth=-1'],
  ])('%s takes the focus the browser hands back late as the stop past the page end', async (_key, forward, start) =>
    withPage(async (page) => {
      await page.locator(start).focus();
      const round = await walkRound(page, 'late hand-back', forward, handingBackLate());
      expect(round).toHaveLength((await pageButtons(page)).length);
      // Round again from the stop where it ended: the same stops, none skipped.
      expect(await walkRound(page, 'late hand-back', forward, handingBackLate())).toHaveLength(round.length);
    }),
  );

  // The page taking the focus between keys: from a stop, or from the body onto what is no Tab stop.
  const onBody = (page: Page) => page.evaluate(() => document.activeElement === document.body);
  it.each([
    ['a stop', (_page: Page, presses: number) => presses === 2, 'button >> nth=-1', '<button> five'],
    ['the body', onBody, 'h1', '<h1> Title'],
  ])('fails when the page moves the focus by itself from %s', (_from, when, target, name) =>
    withPage(async (page) => {
      await page.locator('button').first().focus();
      let presses = 0;
      let moved = false;
      const pageMovesFocus: PressKey = async (p, key) => {
        if (!moved && (await when(p, ++presses))) {
          moved = true;
          await p.locator(target).focus();
        }
        await p.keyboard.press(key);
      };
      // The browser hands the focus straight back on some of the exits from the page, which leave
      // nothing on the body: a few rounds pass at least one that does.
      const rounds = async () => {
        for (let i = 0; i < 3; i++) await walkRound(page, 'focus thief', true, pageMovesFocus);
      };
      await expect(rounds()).rejects.toThrow(`the focus moved by itself to ${name}`);
    }),
  );
});
