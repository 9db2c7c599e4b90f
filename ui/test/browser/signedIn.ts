// Signing a test user in through the sign-in card, for tests that start on the signed-in layout.
import { expect } from 'vitest';
import type { Browser } from 'playwright-core';
import { startTestApp, type TestApp } from './harness';

export const TEST_EMAIL = 'user@example.com';

/** Opens the UI, signs in as user@example.com, and waits until the state stream is open. */
export async function startSignedIn(
  browser: Browser,
  { native = true, prepare = () => {} }: { native?: boolean; prepare?: (app: TestApp) => unknown } = {},
): Promise<TestApp> {
  const app = await startTestApp(browser, { native });
  app.gateway.state.addUser(TEST_EMAIL, 'pw');
  await prepare(app);
  await app.open();
  await app.page.locator('input[type="email"]').fill(TEST_EMAIL);
  await app.page.locator('input[type="password"]').first().fill('pw');
  await app.page.locator('.ox-signin-submit').click();
  await expect.poll(() => app.page.locator('.ox-shell').count()).toBe(1);
  // State events sent before the page's stream is open would be lost.
  await expect.poll(() => app.gateway.requests.some((r) => r.path === '/api/me/events')).toBe(true);
  return app;
}

/** Changes the user's usage at the gateway and tells the page through the state stream. */
export async function pushUsage(app: TestApp, usage: Record<string, unknown>): Promise<void> {
  Object.assign(app.gateway.state.findUser(TEST_EMAIL)!.usage, usage);
  await fetch(`${app.gateway.origin}/__test/events/emit`, { method: 'POST', body: JSON.stringify({ event: 'state.changed', email: TEST_EMAIL }) });
}
