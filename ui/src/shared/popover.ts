import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { markOpener, whyUnusable } from './focusLanding';

const TABBABLE = 'button, [href], input, select, textarea, summary, [tabindex]';

/** The Tab stops of `panel`, in order. */
const tabStops = (panel: HTMLElement) =>
  [...panel.querySelectorAll<HTMLElement>(TABBABLE)].filter((e) => e.tabIndex >= 0 && !whyUnusable(e));

/**
 * The keyboard and pointer contract of a non-modal panel opened by a button (`toggle`): the panel
 * follows its button in the document, so Tab from the button goes into it; Tab past its last stop or
 * Shift+Tab before its first closes it and goes on from the button, so that the key never lands on
 * what the panel covered; Escape closes it and gives the focus back to the button; a press or a
 * focus outside both closes it where the user went;
 * and a control in the panel that goes away (the panel closed by a choice, or a dialog opened from
 * it closed later) gives the focus back to the button. `enabled` false leaves the panel as it is
 * (while a choice in it works). Returns the wrapper of a choice in the panel: the panel closes and
 * the focus is back on the button before the choice acts, so that a dialog the choice opens
 * returns the focus there when it closes.
 */
export function usePopover(
  open: boolean,
  onClose: () => void,
  toggle: RefObject<HTMLElement | null>,
  panel: RefObject<HTMLElement | null>,
  enabled = true,
): (choice: () => void) => () => void {
  const close = useRef(onClose);
  close.current = onClose;

  useLayoutEffect(() => {
    if (open && panel.current && toggle.current) markOpener(panel.current, toggle.current);
  }, [open, panel, toggle]);

  useEffect(() => {
    if (!open || !enabled) return;
    const outside = (target: EventTarget | null) =>
      target instanceof Node && !panel.current?.contains(target) && !toggle.current?.contains(target);
    const onPointer = (event: PointerEvent) => {
      if (outside(event.target)) close.current();
    };
    const onFocus = (event: FocusEvent) => {
      if (outside(event.target)) close.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const active = document.activeElement;
      if (event.key === 'Tab') {
        if (!panel.current || !(active instanceof HTMLElement) || !panel.current.contains(active)) return;
        const stops = tabStops(panel.current);
        if (active !== (event.shiftKey ? stops[0] : stops.at(-1))) return;
        // The panel goes before the key's own move, which then starts from the button.
        flushSync(() => close.current());
        toggle.current?.focus();
        return;
      }
      if (event.key !== 'Escape') return;
      event.preventDefault();
      flushSync(() => close.current());
      toggle.current?.focus();
    };
    document.addEventListener('pointerdown', onPointer);
    document.addEventListener('focusin', onFocus);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer);
      document.removeEventListener('focusin', onFocus);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, enabled, panel, toggle]);

  return useCallback(
    (choice: () => void) => () => {
      flushSync(() => close.current());
      toggle.current?.focus();
      choice();
    },
    [toggle],
  );
}
