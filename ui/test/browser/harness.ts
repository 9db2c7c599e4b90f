// Starts what a browser test needs: the built UI on a local origin, the fake gateway that admits
// that origin, and Debian's Chromium.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, statSync } from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll } from 'vitest';
import { startFakeGateway, type FakeGateway } from '../fakeGateway/server';
import { attachGatewayOnly, MockBridge } from './mockBridge';

// Chromium through our launcher, which starts OXTAVEN_CHROMIUM or else Debian's /usr/bin/chromium.
const CHROMIUM = path.join(import.meta.dirname, 'chromium.sh');
const UI_DIR = path.resolve(import.meta.dirname, '../..');

let builtDist: string | undefined;
let builtGallery: string | undefined;

function viteBuild(args: string[]): string {
  const out = mkdtempSync(path.join(tmpdir(), 'oxtaven-ui-dist-'));
  // Browser test files run side by side and each builds into a folder of its own, so Vite's lock
  // against a second build of the same project would only fail the later ones.
  const flags = ['--outDir', out, '--emptyOutDir', '--logLevel', 'error', '--bypass-lock'];
  execFileSync(path.join(UI_DIR, 'node_modules/.bin/vite'), ['build', ...args, ...flags], {
    cwd: UI_DIR,
    // A production build, as the program embeds (vitest's NODE_ENV would make it a development one).
    env: { ...process.env, NODE_ENV: 'production', OXTAVEN_UI_TEST_HOOKS: '1' },
    stdio: 'inherit',
  });
  return out;
}

/** The built UI: the one the program embeds when CMake names it, else a fresh test build. */
export function distDir(): string {
  const given = process.env.OXTAVEN_UI_DIST;
  if (given) return given;
  builtDist ??= viteBuild([]);
  return builtDist;
}

/**
 * The home-view test page of test/gallery, built with the UI's own configuration: the one CMake
 * built when it names it, else a fresh build.
 */
export function galleryDir(): string {
  const given = process.env.OXTAVEN_UI_GALLERY;
  if (given) return given;
  builtGallery ??= viteBuild(['test/gallery', '--config', 'vite.config.ts']);
  return builtGallery;
}

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

export async function startStaticServer(root: string): Promise<{ origin: string; close: () => Promise<void> }> {
  const server = http.createServer((req, res) => {
    const wanted = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    let file = path.join(root, path.normalize(wanted));
    if (!file.startsWith(root) || !existsSync(file) || statSync(file).isDirectory()) file = path.join(root, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

/** Debian's Chromium, headless; Playwright gives it a fresh temporary profile of its own. */
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export interface TestApp {
  gateway: FakeGateway;
  bridge: MockBridge;
  context: BrowserContext;
  page: Page;
  /** Opens the UI in the page. */
  open(): Promise<void>;
  close(): Promise<void>;
}

export interface AppOptions {
  /** Install the mock bridge (the default), else the page runs as in a plain browser. */
  native?: boolean;
  /** The system asks for reduced motion. */
  reducedMotion?: boolean;
}

/** The built UI in a fresh browser context (its own storage) against a fresh fake gateway. */
export async function startTestApp(browser: Browser, { native = true, reducedMotion = false }: AppOptions = {}): Promise<TestApp> {
  const site = await startStaticServer(distDir());
  const gateway = await startFakeGateway({ origins: [site.origin] });
  const context = await browser.newContext({ locale: 'zh-CN', viewport: { width: 1200, height: 800 }, ...(reducedMotion ? { reducedMotion: 'reduce' as const } : {}) });
  const bridge = new MockBridge();
  if (native) await bridge.attach(context, gateway.baseUrl);
  else await attachGatewayOnly(context, gateway.baseUrl);
  const page = await context.newPage();
  let closed: Promise<void> | undefined;
  return {
    gateway,
    bridge,
    context,
    page,
    open: async () => {
      await page.goto(`${site.origin}/index.html`);
    },
    close: () =>
      (closed ??= (async () => {
        await context.close();
        await gateway.close();
        await site.close();
      })()),
  };
}

export interface FileBrowser {
  /** The file's Chromium; there from the file's first test on. */
  readonly browser: Browser;
  /** A fresh app in the file's Chromium, closed after the test. */
  startApp(options?: AppOptions): Promise<TestApp>;
  /** Closes `app` after the test; returns it. */
  keep<T extends TestApp>(app: T): T;
}

/**
 * The start-up every browser test file shares: one Chromium for the file's tests, closed after the
 * last, and each test's app closed after the test, also when it fails. Call it once at the top
 * level of a test file.
 */
export function useBrowser(): FileBrowser {
  let browser: Browser | undefined;
  let apps: TestApp[] = [];
  beforeAll(async () => {
    // The UI is built here, under the hooks' longer time limit, not inside the first test.
    distDir();
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    const started = apps;
    apps = [];
    for (const app of started) await app.close();
  });
  const keep = <T extends TestApp>(app: T): T => {
    apps.push(app);
    return app;
  };
  return {
    get browser() {
      if (!browser) throw new Error('the browser starts in beforeAll');
      return browser;
    },
    startApp: async (options) => keep(await startTestApp(browser!, options)),
    keep,
  };
}
