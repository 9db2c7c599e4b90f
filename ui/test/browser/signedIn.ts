// Signs a test user in through the sign-in card and waits until the signed-in layout and its state
// stream are up.
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { distDir, launchBrowser, startTestApp, type TestApp } from './harness';

export const nav = (page: Page) => page.getByRole('navigation', { name: 'Oxtaven 导航' });

/** A fresh app with `email` signed in, after `prepare` has set the gateway's records up. */
export async function signedInApp(browser: Browser, email: string, prepare: (a: TestApp) => unknown = () => {}): Promise<TestApp> {
  const app = await startTestApp(browser);
  app.gateway.state.addUser(email, 'pw');
  await prepare(app);
  await app.open();
  await app.page.getByLabel('邮箱', { exact: true }).fill(email);
  await app.page.getByLabel('密码', { exact: true }).fill('pw');
  await app.page.getByRole('button', { name: '登录', exact: true }).click();
  await expect.poll(() => nav(app.page).count()).toBe(1);
  // State events sent before the page's stream is open would be lost.
  await expect.poll(() => app.gateway.requests.filter((r) => r.path === '/api/me/events').length).toBeGreaterThan(0);
  return app;
}

/** Opens a page from the sidebar. */
export const openPage = (page: Page, label: string) => nav(page).getByRole('button', { name: label, exact: true }).click();

/**
 * One Chromium for the file's tests, and each test's app closed after it: `start` signs in and
 * keeps the app for closing.
 */
export function browserPerFile() {
  let browser: Browser | undefined;
  let app: TestApp | undefined;
  beforeAll(async () => {
    // The UI is built here, under the hooks' longer time limit, not inside the first test.
    distDir();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    await app?.close();
    app = undefined;
  });
  return {
    start: async (email: string, prepare?: (a: TestApp) => unknown) => {
      app = await signedInApp(browser!, email, prepare);
      return app;
    },
  };
}
