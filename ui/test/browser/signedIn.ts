// Signs a test user in through the sign-in card and waits until the signed-in layout and its state
// stream are up, for tests that start on the signed-in layout.
import type { Browser, Page } from 'playwright-core';
import { expect } from 'vitest';
import { startTestApp, useBrowser, type TestApp } from './harness';

export const TEST_EMAIL = 'user@example.com';

export const nav = (page: Page) => page.getByRole('navigation', { name: 'Oxtaven 导航' });

/**
 * Fills the sign-in card with `email` and the test users' password and sends it. The card is found
 * by its markup, not its texts, so that it works in any interface language.
 */
export async function submitSignIn(page: Page, email: string): Promise<void> {
  await page.locator('input[type="email"]').fill(email);
  await page.locator('input[type="password"]').first().fill('pw');
  await page.locator('.ox-signin-submit').click();
}

/** A fresh app with `email` signed in, after `prepare` has set the gateway's records up. */
export async function signedInApp(
  browser: Browser,
  email: string,
  prepare: (a: TestApp) => unknown = () => {},
  native = true,
): Promise<TestApp> {
  const app = await startTestApp(browser, { native });
  try {
    app.gateway.state.addUser(email, 'pw');
    await prepare(app);
    await app.open();
    await submitSignIn(app.page, email);
    await expect.poll(() => app.page.locator('.ox-shell').count()).toBe(1);
    // State events sent before the page's stream is open would be lost.
    await expect.poll(() => app.gateway.requests.some((r) => r.path === '/api/me/events')).toBe(true);
    return app;
  } catch (error) {
    await app.close();
    throw error;
  }
}

/** Opens the UI, signs in as user@example.com, and waits until the state stream is open. */
export function startSignedIn(
  browser: Browser,
  { native = true, prepare = () => {} }: { native?: boolean; prepare?: (app: TestApp) => unknown } = {},
): Promise<TestApp> {
  return signedInApp(browser, TEST_EMAIL, prepare, native);
}

/** Changes the user's usage at the gateway and tells the page through the state stream. */
export async function pushUsage(app: TestApp, usage: Record<string, unknown>): Promise<void> {
  Object.assign(app.gateway.state.findUser(TEST_EMAIL)!.usage, usage);
  await fetch(`${app.gateway.origin}/__test/events/emit`, { method: 'POST', body: JSON.stringify({ event: 'state.changed', email: TEST_EMAIL }) });
}

/** Opens a page from the sidebar. */
export const openPage = (page: Page, label: string) => nav(page).getByRole('button', { name: label, exact: true }).click();

/**
 * One Chromium for the file's tests, and each test's app closed after it (see `useBrowser`);
 * `start` signs `email` in.
 */
export function browserPerFile() {
  const files = useBrowser();
  return {
    get browser() {
      return files.browser;
    },
    startApp: files.startApp,
    keep: files.keep,
    start: async (email: string, prepare?: (a: TestApp) => unknown) => files.keep(await signedInApp(files.browser, email, prepare)),
  };
}

/**
 * Switches the interface language of the page in place, as the settings page does, and waits until
 * the dictionaries are present.
 */
export const switchLanguage = (page: Page, language: string) =>
  page.evaluate((l) => (window as unknown as { __oxtavenAppearance: { setLanguage(l: string): Promise<void> } }).__oxtavenAppearance.setLanguage(l), language);
