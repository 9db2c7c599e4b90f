// The keyboard in the groups of the built UI, in simplified Chinese and in English: the account
// switch popover's radio group (one tab stop, arrows that move without choosing, Tab out through
// the button that opened it), the settings card's options, Escape on the own-login manager's inline
// question, and the help page's tabs. Elements are found by their markup, so that every language
// finds the same ones.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { TestApp } from './harness';
import { browserPerFile, openPage, switchLanguage } from './signedIn';

const browser = browserPerFile();
const EMAIL = 'keys@example.com';
const OWN_LOGIN = { mode: 'oxtaven', ownLogin: true, ownAccountName: 'me@example.com' };

/** The focused element's index among `all`'s elements, -1 when it is none of them. */
const focusedIndex = (all: Locator) => all.evaluateAll((items) => items.findIndex((item) => item === document.activeElement));
const isFocused = (one: Locator) => one.evaluate((element) => element === document.activeElement);
const tabIndexes = (all: Locator) => all.evaluateAll((items) => items.map((item) => (item as HTMLElement).tabIndex));
const checked = (all: Locator) => all.evaluateAll((items) => items.map((item) => item.getAttribute('aria-checked')));

/**
 * Signed in with an own ChatGPT login in Codex while the relay account is chosen, on the page the
 * sidebar's `entry` opens (found by its Chinese name, before the language changes), in `language`.
 */
async function signedIn(language: string, entry?: string): Promise<TestApp> {
  const app = await browser.start(EMAIL, async ({ bridge, page }) => {
    bridge.answer('codex_account_status', () => OWN_LOGIN);
    await page.addInitScript(() => localStorage.setItem('oxtaven_chatgpt_account_v1', 'oxtaven'));
  });
  if (entry) await openPage(app.page, entry);
  await switchLanguage(app.page, language);
  return app;
}

/** Opens the popover from the keyboard: the focus on "切换账号", then Enter. */
async function openPopover(page: Page, toggle: Locator): Promise<Locator> {
  await toggle.focus();
  await page.keyboard.press('Enter');
  const popover = page.locator('.ox-account-popover');
  await popover.waitFor();
  return popover;
}

describe.each(['zh-CN', 'en'])('keyboard groups in %s', (language) => {
  it('moves through the account popover with the arrows, chooses with Space, and leaves it by Tab through its opener', async () => {
    const { page, bridge } = await signedIn(language);
    const toggle = page.locator('.ox-account-current .ox-text-button');
    const openButton = page.locator('.ox-home-ready .ds-button-primary');
    await toggle.waitFor();

    // One tab stop, the chosen option, which takes the focus; the arrows move it round, choosing nothing.
    let popover = await openPopover(page, toggle);
    const options = popover.getByRole('radio');
    await expect.poll(() => options.count()).toBe(2);
    expect([await tabIndexes(options), await checked(options), await focusedIndex(options)]).toEqual([[0, -1], ['true', 'false'], 0]);
    for (const [key, at] of [['ArrowDown', 1], ['ArrowDown', 0], ['ArrowUp', 1], ['ArrowLeft', 0], ['ArrowRight', 1], ['Home', 0], ['End', 1]] as const) {
      await page.keyboard.press(key);
      expect(await focusedIndex(options), key).toBe(at);
    }
    expect([await tabIndexes(options), await checked(options)]).toEqual([[-1, 0], ['true', 'false']]);
    expect(bridge.names()).not.toContain('switch_codex_to_own_account');

    // Tab closes it and goes on from "切换账号": to "打开 ChatGPT", which nothing covers now.
    await page.keyboard.press('Tab');
    expect(await popover.count()).toBe(0);
    expect(await isFocused(openButton)).toBe(true);
    const box = (await openButton.boundingBox())!;
    expect(await openButton.evaluate((element, [x, y]) => element.contains(document.elementFromPoint(x, y)), [box.x + box.width / 2, box.y + box.height / 2])).toBe(true);

    // Shift+Tab closes it too and goes back from "切换账号", so Tab comes back to it.
    popover = await openPopover(page, toggle);
    await page.keyboard.press('Shift+Tab');
    expect(await popover.count()).toBe(0);
    expect(await isFocused(toggle)).toBe(false);
    await page.keyboard.press('Tab');
    expect(await isFocused(toggle)).toBe(true);

    // Escape after a move: closed, nothing chosen, the focus on "切换账号".
    popover = await openPopover(page, toggle);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Escape');
    expect([await popover.count(), await isFocused(toggle)]).toEqual([0, true]);
    expect(bridge.names()).not.toContain('switch_codex_to_own_account');

    // Space on the other option switches, and the focus comes back to "切换账号".
    bridge.answer('switch_codex_to_own_account', () => ({ ...OWN_LOGIN, mode: 'own' }));
    popover = await openPopover(page, toggle);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Space');
    await expect.poll(() => bridge.names().includes('switch_codex_to_own_account')).toBe(true);
    await expect.poll(() => popover.count()).toBe(0);
    expect(await isFocused(toggle)).toBe(true);
    await expect.poll(() => page.locator('.ox-account-current b').innerText()).toBe('me@example.com');
  });

  it('gives the settings card’s options one tab stop, and Escape cancels the own-login question back to its button', async () => {
    const { page, bridge } = await signedIn(language, '设置');
    const release = bridge.hold('sign_out_own_chatgpt_account', () => ({ mode: 'oxtaven', ownLogin: false, ownAccountName: null }));
    const card = page.locator('.ox-account-card');
    const options = card.getByRole('radio');
    await expect.poll(() => options.count()).toBe(2);
    expect(await tabIndexes(options)).toEqual([0, -1]);
    await options.first().focus();
    await page.keyboard.press('ArrowDown');
    expect([await focusedIndex(options), await checked(options)]).toEqual([1, ['true', 'false']]);
    // Shift+Tab leaves the group from the option the arrows reached, not onto the other one.
    await page.keyboard.press('Shift+Tab');
    expect(await focusedIndex(options)).toBe(-1);
    expect(bridge.names()).not.toContain('switch_codex_to_own_account');

    await card.locator('.ox-account-card-head button').click();
    const manager = card.locator('.ox-own-login');
    const openers = manager.locator('.ox-own-login-actions button');
    const question = manager.locator('.ox-own-login-confirm');
    const questionButtons = question.getByRole('button');
    await expect.poll(() => openers.count()).toBe(2);
    // Each question: opened from its button, Escape from either of its buttons, the focus back on that button.
    for (const [opener, from] of [[0, 0], [1, 1]] as const) {
      await openers.nth(opener).focus();
      await page.keyboard.press('Enter');
      await question.waitFor();
      expect(await focusedIndex(questionButtons)).toBe(0);
      if (from === 1) await page.keyboard.press('Tab');
      expect(await focusedIndex(questionButtons)).toBe(from);
      await page.keyboard.press('Escape');
      expect(await question.count()).toBe(0);
      expect(await isFocused(openers.nth(opener))).toBe(true);
    }

    // While the answer works, Escape leaves the question as it is.
    await openers.first().focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await expect.poll(() => bridge.names().includes('sign_out_own_chatgpt_account')).toBe(true);
    await page.keyboard.press('Escape');
    expect([await question.count(), await focusedIndex(questionButtons)]).toEqual([1, 1]);
    release();
    await expect.poll(() => question.count()).toBe(0);
  });

  it('moves and shows the help page’s tabs with Left, Right, Home and End, from one tab stop', async () => {
    const { page } = await signedIn(language, '帮助中心');
    const tabs = page.getByRole('tab');
    const panels = page.locator('[role="tabpanel"]');
    await expect.poll(() => tabs.count()).toBe(2);
    /** Which tab is selected, focused and the one tab stop, and which panel shows. */
    const state = async () => ({
      selected: (await tabs.evaluateAll((all) => all.map((tab) => tab.getAttribute('aria-selected')))).indexOf('true'),
      focused: await focusedIndex(tabs),
      stops: await tabIndexes(tabs),
      shown: await panels.evaluateAll((all) => all.findIndex((panel) => !(panel as HTMLElement).hidden)),
    });
    expect(await state()).toEqual({ selected: 0, focused: -1, stops: [0, -1], shown: 0 });
    await tabs.first().focus();
    for (const [key, at] of [['ArrowRight', 1], ['ArrowRight', 0], ['ArrowLeft', 1], ['Home', 0], ['End', 1]] as const) {
      await page.keyboard.press(key);
      expect(await state(), key).toEqual({ selected: at, focused: at, stops: at ? [-1, 0] : [0, -1], shown: at });
    }
    // Up and Down are the page's, and Tab goes on into the panel rather than to the other tab.
    await page.keyboard.press('ArrowUp');
    expect((await state()).selected).toBe(1);
    await page.keyboard.press('Tab');
    expect(await panels.nth(1).evaluate((panel) => panel.contains(document.activeElement))).toBe(true);
    // A panel names its tab.
    expect(await panels.nth(1).evaluate((panel) => document.getElementById(panel.getAttribute('aria-labelledby')!)?.getAttribute('aria-controls') === panel.id)).toBe(true);
  });
});
