import { it } from 'vitest';
import { useBrowser } from './harness';
import { submitSignIn } from './signedIn';

const files = useBrowser();

it('probe', async () => {
  const app = files.keep(await (await import('./harness')).startTestApp(files.browser));
  await app.context.addInitScript(() => {
    const w = window as unknown as Record<string, unknown>;
    const counts: Record<string, number> = {};
    const stacks: Record<string, number> = {};
    w.__counts = counts; w.__stacks = stacks;
    const bump = (k: string) => { counts[k] = (counts[k] ?? 0) + 1; const s = (new Error().stack ?? '').split('\n').slice(2, 4).join('|'); stacks[k + ' ' + s] = (stacks[k + ' ' + s] ?? 0) + 1; };
    const st = window.setTimeout; (window as any).setTimeout = (f: any, ms?: number, ...a: any[]) => { bump('setTimeout ' + ms); return st(f, ms, ...a); };
    const si = window.setInterval; (window as any).setInterval = (f: any, ms?: number, ...a: any[]) => { bump('setInterval ' + ms); return si(() => { bump('interval fired ' + ms); f(); }, ms, ...a); };
    const raf = window.requestAnimationFrame; (window as any).requestAnimationFrame = (f: any) => { bump('raf'); return raf(f); };
    const MO = window.MutationObserver; (window as any).MutationObserver = class extends MO { constructor(cb: MutationCallback) { super((r, o) => { counts['mutations'] = (counts['mutations'] ?? 0) + r.length; for (const m of r) { const k = 'mut ' + m.type + ' ' + (m.attributeName ?? '') + ' ' + ((m.target as Element).className ?? m.target.nodeName); stacks[k] = (stacks[k] ?? 0) + 1; } cb(r, o); }); } };
  });
  app.gateway.state.addUser('u@example.com', 'pw');
  await app.open();
  await app.page.locator('.ox-signin-card').waitFor();
  const measure = async (name: string) => {
    await app.page.waitForTimeout(5000);
    await app.page.evaluate(() => { const w = window as any; for (const k of Object.keys(w.__counts)) delete w.__counts[k]; for (const k of Object.keys(w.__stacks)) delete w.__stacks[k]; });
    await app.page.waitForTimeout(15000);
    console.log(name, JSON.stringify(await app.page.evaluate(() => [(window as any).__counts, (window as any).__stacks]), null, 1));
  };
  await measure('signin');
  await submitSignIn(app.page, 'u@example.com');
  await app.page.locator('.ox-shell').waitFor();
  await measure('home');
}, 120000);
