// What the purchase and orders browser tests share: a signed-in app, and the fake gateway's order
// controls.
import type { Browser, Locator, Page } from 'playwright-core';
import { Canvas } from '../../artwork/raster';
import type { Order } from '../fakeGateway/state';
import type { FileBrowser, TestApp } from './harness';
import { nav, signedInApp } from './signedIn';

export const EMAIL = 'buyer@example.com';

export const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
export { nav };
// Reads that wait a little for their element (a loaded machine is slow to draw), null without one.
const WAIT = { timeout: 3_000 };
export const heading = (page: Page) => page.locator('h1').textContent(WAIT).catch(() => null);
export const text = (locator: Locator) => locator.textContent(WAIT).catch(() => null);
export const step = (page: Page) => page.locator('.ox-purchase').getAttribute('data-step', WAIT).catch(() => null);

/**
 * Signs in as EMAIL after `prepare` has set the gateway's records up, and opens `page`. Given the
 * file's browser from `useBrowser`, the app is closed after the test; given a bare Browser, the
 * caller closes it.
 */
export async function signedIn(files: FileBrowser | Browser, sidebarEntry: string, prepare: (a: TestApp) => unknown = () => {}): Promise<TestApp> {
  const app = 'keep' in files ? files.keep(await signedInApp(files.browser, EMAIL, prepare)) : await signedInApp(files, EMAIL, prepare);
  await nav(app.page).getByRole('button', { name: sidebarEntry, exact: true }).click();
  return app;
}

async function control(app: TestApp, path: string, body: unknown): Promise<unknown> {
  const answer = await fetch(`${app.gateway.origin}/__test/${path}`, { method: 'POST', body: JSON.stringify(body) });
  if (!answer.ok) throw new Error(`${path}: ${answer.status} ${await answer.text()}`);
  return answer.status === 204 ? null : answer.json();
}

export const scenario = (app: TestApp, orderId: string, name: string) => control(app, `orders/${orderId}/scenario`, { scenario: name });

export const billing = (app: TestApp, settings: { settlement_ms?: number; proof_outcome?: string; proof_reasons?: string[] }) =>
  control(app, 'billing', settings);

export const script = (app: TestApp, answer: Record<string, unknown>) => control(app, 'script', answer);

/** Stores orders of EMAIL at the gateway; fields left out take a fresh proof order's values. */
export async function seedOrders(app: TestApp, orders: Record<string, unknown>[]): Promise<string[]> {
  return ((await control(app, 'orders', { email: EMAIL, orders })) as { ids: string[] }).ids;
}

export const ordersOf = (app: TestApp): Order[] => [...app.gateway.state.orders.values()];

export const minutesFromNow = (n: number) => new Date(Date.now() + n * 60_000).toISOString();

/** A small one-colour PNG, standing in for a bill screenshot. */
export function screenshot(grey: number): Buffer {
  const canvas = new Canvas(4, 4);
  canvas.clear([grey, grey, grey]);
  return canvas.png();
}
