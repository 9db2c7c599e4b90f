import { useState, type FocusEvent, type KeyboardEvent } from 'react';

/** Which arrow keys move: a row of tabs answers Left and Right, a radio group every arrow. */
export type RovingKeys = 'row' | 'all';

const STEPS: Record<RovingKeys, Record<string, 1 | -1>> = {
  row: { ArrowRight: 1, ArrowLeft: -1 },
  all: { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 },
};

/**
 * The item a key moves to among `count` items from `index`: the arrows step and wrap around,
 * Home and End go to the ends; null for any other key.
 */
export function rovingTarget(key: string, index: number, count: number, keys: RovingKeys): number | null {
  if (count === 0) return null;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  const step = STEPS[keys][key];
  return step === undefined ? null : (index + step + count) % count;
}

export interface RovingGroup {
  /** For the element holding the items. */
  groupProps: { onKeyDown: (event: KeyboardEvent<HTMLElement>) => void; onBlur: (event: FocusEvent<HTMLElement>) => void };
  /** For the item at `index`. */
  itemProps: (index: number) => { tabIndex: 0 | -1; onFocus: () => void };
}

/**
 * One tab stop for a group of items: the item at `anchor` (the selected one; the first when it is
 * not among them) is the stop while the focus is outside, the focused item while it is inside, so
 * Tab and Shift+Tab both leave the group from wherever the arrows left it. The arrows (and Home
 * and End) move the focus among the `[role=<role>]` elements of the group, in document order, and
 * report the item they moved to; modifier presses are the browser's.
 */
export function useRovingGroup(role: string, count: number, anchor: number, keys: RovingKeys, onMove?: (index: number) => void): RovingGroup {
  const [focused, setFocused] = useState<number | null>(null);
  const stop = focused !== null && focused < count ? focused : anchor >= 0 && anchor < count ? anchor : 0;
  return {
    groupProps: {
      onKeyDown: (event) => {
        if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
        const items = [...event.currentTarget.querySelectorAll<HTMLElement>(`[role="${role}"]`)];
        const index = items.findIndex((item) => item === event.target);
        if (index < 0) return;
        const next = rovingTarget(event.key, index, items.length, keys);
        if (next === null) return;
        // The arrows would otherwise scroll the page as well.
        event.preventDefault();
        items[next].focus();
        onMove?.(next);
      },
      onBlur: (event) => {
        if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget))) setFocused(null);
      },
    },
    itemProps: (index) => ({ tabIndex: index === stop ? 0 : -1, onFocus: () => setFocused(index) }),
  };
}
