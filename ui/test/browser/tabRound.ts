// One round of the keyboard focus through a page by Tab or Shift+Tab, as the browser moves it: each
// stop follows the one before in document order (backwards for Shift+Tab), none is the page body or
// where the focus cannot rest, the round comes back to where it began without being caught anywhere,
// and a focus left resting on a stop for a while is still there afterwards.
//
// Past the page's last stop the focus leaves the page for the browser, which may hand it straight
// back at the page's first stop (the last one for Shift+Tab). That hand-back is the browser's
// answer to the key, but it reaches the page on its own way, not with the key: on a crowded machine
// it can arrive after the focus has been read as resting on the page body. The round reads it as
// the key's stop whenever it arrives before the next key, as a user's next key would find the focus
// there; any other move of the focus between keys is the page's own doing, and fails the round.
import type { Page } from 'playwright-core';
import { focusProblem } from './keyboard';

/** The longest round through one state: more stops than any state has. */
const MAX_STOPS = 160;
/** Every this many stops the round rests, and the focus must not have moved meanwhile. */
const REST_EVERY = 9;
const REST_MS = 2_000;

/** Where the focus is: an id of the element (stable within the page), or null on the body. */
interface Stop {
  id: number | null;
  name: string;
  /** The stop comes after the one before in document order (a first stop counts as following). */
  follows: boolean;
  /** A file field: the round rests there, where a focus guard once pulled it away. */
  file: boolean;
  /** The element is a Tab stop (not a heading that took the focus by script). */
  tabbable: boolean;
}

/** What the page remembers between reads. */
interface Memory {
  ids: WeakMap<Element, number>;
  next: number;
  /** The stop read last, for the document order of the next; null after the body. */
  last: Element | null;
  /** A key went to the page since the last read. */
  keyed: boolean;
  /** The elements that took the focus since the last read before any key did. */
  unkeyed: Element[];
}

/**
 * Starts a round: the page's stops keep their ids, so that the rounds of one state can be compared,
 * while the order starts afresh and the focus moves seen so far are forgotten.
 */
function startRound(page: Page): Promise<void> {
  return page.evaluate(() => {
    const w = window as unknown as { __tabRound?: Memory };
    if (!w.__tabRound) {
      const memory: Memory = { ids: new WeakMap(), next: 1, last: null, keyed: false, unkeyed: [] };
      w.__tabRound = memory;
      // Capturing on the window sees every key, also one that arrives while the body has the focus
      // and before the focus comes back to the page with it.
      window.addEventListener('keydown', () => void (memory.keyed = true), true);
      document.addEventListener('focusin', (event) => {
        if (!memory.keyed && event.target instanceof Element) memory.unkeyed.push(event.target);
      }, true);
    }
    Object.assign(w.__tabRound, { last: null, keyed: false, unkeyed: [] });
  });
}

/**
 * Reads where the focus went since the last read: `moved`, the elements that took it before any key
 * came (oldest first), and `now`, where it rests. Each stop says whether it follows the one read
 * before it (`forward`) or precedes it.
 */
function readStops(page: Page, forward: boolean): Promise<{ moved: Stop[]; now: Stop }> {
  return page.evaluate((forward) => {
    const memory = (window as unknown as { __tabRound: Memory }).__tabRound;
    const stopAt = (element: Element | null): Stop => {
      if (!element || element === document.body || element === document.documentElement) {
        memory.last = null;
        return { id: null, name: 'the page body', follows: true, file: false, tabbable: false };
      }
      if (!memory.ids.has(element)) memory.ids.set(element, memory.next++);
      const position = memory.last?.compareDocumentPosition(element) ?? 0;
      const follows = memory.last === null || Boolean(position & (forward ? Node.DOCUMENT_POSITION_FOLLOWING : Node.DOCUMENT_POSITION_PRECEDING));
      memory.last = element;
      const label = element.getAttribute('aria-label') ?? (element as HTMLInputElement).placeholder ?? '';
      const text = label || (element.textContent ?? '').replace(/\s+/g, ' ').trim();
      return {
        id: memory.ids.get(element)!,
        name: `<${element.tagName.toLowerCase()}> ${text.slice(0, 40)}`,
        follows,
        file: element.matches('input[type="file"]'),
        tabbable: (element as HTMLElement).tabIndex >= 0,
      };
    };
    const moved = memory.unkeyed.map(stopAt);
    const now = stopAt(document.activeElement);
    Object.assign(memory, { keyed: false, unkeyed: [] });
    return { moved, now };
  }, forward);
}

/** Presses `key` in the page; a seam for the round's own tests. */
export type PressKey = (page: Page, key: string) => Promise<void>;

const pressKey: PressKey = (page, key) => page.keyboard.press(key);

/**
 * Walks round the state with Tab (or Shift+Tab) from wherever the focus is until it comes back to
 * the first stop, and answers the stops' ids in order, or throws what went wrong; `view` names the
 * state in the failure.
 */
export async function walkRound(page: Page, view: string, forward: boolean, press = pressKey): Promise<number[]> {
  const key = forward ? 'Tab' : 'Shift+Tab';
  await startRound(page);
  const seen: Stop[] = [];
  const fail = (what: string): never => {
    throw new Error(`${view}, ${key}: ${what}; passed ${JSON.stringify(seen.map((s) => s.name))}`);
  };
  // The one place where a round may go back against document order: past the end of the page
  // (through the page body, outside it, or straight to the first stop) or round an open dialog.
  let wrapped = false;
  let onBody = false;
  let firstKey = true;
  /** Takes the next stop of the round; true once the round is back where it began. */
  const take = async (stop: Stop): Promise<boolean> => {
    if (stop.id === null) {
      // Past the last stop the focus leaves the page, the body holding it, and the next key (or
      // the browser by itself) brings it back at the first.
      if (onBody) fail('the focus stays on the page body');
      onBody = true;
      if (firstKey && seen.length === 0) return false;
      if (wrapped) fail('the walk passed the end of the page twice');
      wrapped = true;
      return false;
    }
    onBody = false;
    if (seen.length > 0 && stop.id === seen[0].id) return true;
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
      const after = await readStops(page, forward);
      const moved = after.moved.at(0) ?? after.now;
      if (moved.id !== stop.id) fail(`left resting on ${stop.name}, the focus moved to ${moved.name}`);
    }
    return false;
  };
  // The round ends where it began: on the focused element when it is a Tab stop; else (the body, a
  // heading that took the focus) at the first stop, where the first key may pass the page's end.
  const start = (await readStops(page, forward)).now;
  if (start.id !== null && start.tabbable) seen.push(start);
  for (let presses = 0; presses < MAX_STOPS; presses++) {
    await press(page, key);
    const { moved, now } = await readStops(page, forward);
    // The browser handing back the focus that left the page, once and onto a Tab stop, is the only
    // move not made by a key.
    const byPage = onBody ? moved.find((stop, k) => k > 0 || !stop.tabbable) : moved[0];
    if (byPage) fail(`the focus moved by itself to ${byPage.name}`);
    for (const stop of [...moved, now]) {
      if (await take(stop)) return seen.map((s) => s.id!);
    }
    firstKey = false;
  }
  return fail(`no way round in ${MAX_STOPS} stops`);
}

/** The names of the stops with these ids, in their order; a stop no longer in the page is "gone". */
export function stopNames(page: Page, ids: number[]): Promise<string[]> {
  return page.evaluate((ids) => {
    const memory = (window as unknown as { __tabRound: Memory }).__tabRound;
    const byId = new Map<number, string>();
    for (const element of document.querySelectorAll('*')) {
      const id = memory.ids.get(element);
      if (id !== undefined && ids.includes(id)) byId.set(id, `<${element.tagName.toLowerCase()}> ${(element.getAttribute('aria-label') ?? element.textContent ?? '').trim().slice(0, 30)}`);
    }
    return ids.map((id) => byId.get(id) ?? `#${id} (gone)`);
  }, ids);
}
