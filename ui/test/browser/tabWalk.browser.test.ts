// Tab and Shift+Tab through every state of the interface, in simplified Chinese and in English:
// each stop follows the one before in document order (backwards for Shift+Tab), none is the page
// body or where the focus cannot rest, the walk comes round to where it began without being caught
// anywhere, both directions pass the same stops, and a focus left resting on a stop for a while is
// still there afterwards.
import type { Page } from 'playwright-core';
import { expect, it, vi } from 'vitest';
import { switchLanguage } from './signedIn';
import { settle, walkBrowser, walkStates } from './states';
import { stopNames, walkRound } from './tabRound';

vi.setConfig({ testTimeout: 1_800_000 });

const browser = walkBrowser();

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
  const ids = [...new Set([...forward, ...backward])];
  const names = await stopNames(page, ids);
  const named = (round: number[]) => round.map((id) => names[ids.indexOf(id)]);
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
