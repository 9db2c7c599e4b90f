// Tab and Shift+Tab through every state of the interface, in simplified Chinese and in English:
// each stop follows the one before in document order (backwards for Shift+Tab), none is the page
// body or where the focus cannot rest, the walk comes round to where it began without being caught
// anywhere, both directions pass the same stops, and a focus left resting on a stop for a while is
// still there afterwards.
import type { Page } from 'playwright-core';
import { expect, it, vi } from 'vitest';
import { focusProblem } from './keyboard';
import { switchLanguage } from './signedIn';
import { settle, walkBrowser, walkStates } from './states';

vi.setConfig({ testTimeout: 1_800_000 });

const browser = walkBrowser();

/** The longest walk round one state: more stops than any state has. */
const MAX_STOPS = 160;
/** Every this many stops the walk rests, and the focus must not have moved meanwhile. */
const REST_EVERY = 9;
const REST_MS = 2_000;

/** Where the focus is now: an id of the element (stable within the page), or null on the body. */
interface Stop {
  id: number | null;
  name: string;
  /** The stop comes after the one before in document order (a first stop counts as following). */
  follows: boolean;
  /** A file field: the walk rests there, where a focus guard once pulled it away. */
  file: boolean;
  /** The element is a Tab stop (not a heading that took the focus by script). */
  tabbable: boolean;
}

/** Reads the focused element, and whether it follows (`forward`) or precedes the last one read. */
function readStop(page: Page, forward: boolean): Promise<Stop> {
  return page.evaluate((forward) => {
    type Memory = { ids: WeakMap<Element, number>; next: number; last: Element | null };
    const w = window as unknown as { __tabWalk?: Memory };
    const memory = (w.__tabWalk ??= { ids: new WeakMap(), next: 1, last: null });
    const active = document.activeElement;
    if (!active || active === document.body || active === document.documentElement) {
      memory.last = null;
      return { id: null, name: 'the page body', follows: true, file: false, tabbable: false };
    }
    if (!memory.ids.has(active)) memory.ids.set(active, memory.next++);
    const position = memory.last?.compareDocumentPosition(active) ?? 0;
    const follows = memory.last === null || Boolean(position & (forward ? Node.DOCUMENT_POSITION_FOLLOWING : Node.DOCUMENT_POSITION_PRECEDING));
    memory.last = active;
    const label = active.getAttribute('aria-label') ?? (active as HTMLInputElement).placeholder ?? '';
    const text = label || (active.textContent ?? '').replace(/\s+/g, ' ').trim();
    return {
      id: memory.ids.get(active)!,
      name: `<${active.tagName.toLowerCase()}> ${text.slice(0, 40)}`,
      follows,
      file: active.matches('input[type="file"]'),
      tabbable: (active as HTMLElement).tabIndex >= 0,
    };
  }, forward);
}

/**
 * Walks round the state with Tab (or Shift+Tab) from wherever the focus is until it comes back to
 * the first stop, and answers the stops in order, or throws what went wrong.
 */
async function walkRound(page: Page, view: string, forward: boolean): Promise<number[]> {
  const key = forward ? 'Tab' : 'Shift+Tab';
  await page.evaluate(() => {
    // The ids stay, so that the rounds of one state can be compared; the order starts afresh.
    const memory = (window as unknown as { __tabWalk?: { last: Element | null } }).__tabWalk;
    if (memory) memory.last = null;
  });
  const seen: Stop[] = [];
  const fail = (what: string) => {
    throw new Error(`${view}, ${key}: ${what}; passed ${JSON.stringify(seen.map((s) => s.name))}`);
  };
  // The one place where a round may go back against document order: past the end of the page
  // (through the page body, outside it, or straight to the first stop) or round an open dialog.
  let wrapped = false;
  let bodyInARow = 0;
  // The round ends where it began: on the focused element when it is a Tab stop; else (the body, a
  // heading that took the focus) at the first stop, where the first key may pass the page's end.
  const start = await readStop(page, forward);
  if (start.id !== null && start.tabbable) seen.push(start);
  for (let presses = 0; presses < MAX_STOPS; presses++) {
    await page.keyboard.press(key);
    const stop = await readStop(page, forward);
    if (stop.id === null) {
      // Past the last stop the focus leaves the page, the body holding it, and the next key
      // brings it back at the first.
      if (++bodyInARow > 1) fail('the focus stays on the page body');
      if (presses === 0 && seen.length === 0) continue;
      if (wrapped) fail('the walk passed the end of the page twice');
      wrapped = true;
      continue;
    }
    bodyInARow = 0;
    if (seen.length > 0 && stop.id === seen[0].id) return seen.map((s) => s.id!);
    const again = seen.findIndex((s) => s.id === stop.id);
    if (again >= 0) fail(`caught: back on ${stop.name}`);
    if (!stop.follows) {
      // Round the end of the page or of an open dialog; a second time means a stop out of order.
      if (wrapped) fail(`${stop.name} is out of document order`);
      wrapped = true;
    }
    const problem = await focusProblem(page);
    if (problem) fail(`the focus rests on ${problem}`);
    seen.push(stop);
    if (stop.file || seen.length % REST_EVERY === 0) {
      await page.waitForTimeout(REST_MS);
      const after = await readStop(page, forward);
      if (after.id !== stop.id) fail(`left resting on ${stop.name}, the focus moved to ${after.name}`);
    }
  }
  return fail(`no way round in ${MAX_STOPS} stops`);
}

/** A walk round read the other way, started from the same stop. */
function reversedRound(round: number[]): number[] {
  return [round[0], ...round.slice(1).reverse()];
}

/**
 * A round each way, which must pass the same stops. A page whose records changed between the two
 * (an order running out of time gains its delete button) is walked once more.
 */
async function walkBothWays(page: Page, view: string, again = true): Promise<void> {
  const forward = await walkRound(page, view, true);
  // Shift+Tab from where the forward walk ended passes the same stops the other way.
  const backward = await walkRound(page, view, false);
  const start = backward.indexOf(forward[0]);
  const rotated = start < 0 ? backward : [...backward.slice(start), ...backward.slice(0, start)];
  const names = await page.evaluate(
    (ids) => {
      const memory = (window as unknown as { __tabWalk: { ids: WeakMap<Element, number> } }).__tabWalk;
      const byId = new Map<number, string>();
      for (const element of document.querySelectorAll('*')) {
        const id = memory.ids.get(element);
        if (id !== undefined && ids.includes(id)) byId.set(id, `<${element.tagName.toLowerCase()}> ${(element.getAttribute('aria-label') ?? element.textContent ?? '').trim().slice(0, 30)}`);
      }
      return ids.map((id) => byId.get(id) ?? `#${id} (gone)`);
    },
    [...new Set([...forward, ...backward])],
  );
  const named = (ids: number[]) => ids.map((id) => names[[...new Set([...forward, ...backward])].indexOf(id)]);
  const back = named(rotated);
  const ahead = named(reversedRound(forward));
  const only = (a: string[], b: string[]) => a.filter((n) => !b.includes(n));
  if (again && JSON.stringify(back) !== JSON.stringify(ahead)) return walkBothWays(page, view, false);
  expect(back, `${view}: Shift+Tab passes the stops of Tab the other way (Shift+Tab alone: ${JSON.stringify(only(back, ahead))}; Tab alone: ${JSON.stringify(only(ahead, back))})`).toEqual(ahead);
}

it('walks every state by Tab and by Shift+Tab, in zh-CN and en, in document order and never caught', async () => {
  const findings: string[] = [];
  const walk = async (page: Page, view: string) => {
    // The pointer rests off the page's controls: a row that it happened to hover as the table
    // scrolled would show its hover-only buttons in one direction and not the other.
    await page.mouse.move(0, 0);
    await settle(page);
    await walkBothWays(page, view).catch((error: unknown) => void findings.push(error instanceof Error ? error.message : String(error)));
  };
  await walkStates(browser(), async (page, view) => {
    // Tab out of a panel closes it, as it should, which would end the state the walk goes on
    // from; the keyboard tests take the panels' Tab stops.
    if (view === 'account panel' || view === 'account popover') return;
    await walk(page, `${view} (zh-CN)`);
    if (!(await page.evaluate(() => '__oxtavenAppearance' in window))) return;
    await switchLanguage(page, 'en');
    await walk(page, `${view} (en)`);
    await switchLanguage(page, 'zh-CN');
  });
  expect(findings).toEqual([]);
});
