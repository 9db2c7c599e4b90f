import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { markOpener } from './focusLanding';

/**
 * The keyboard and pointer contract of a non-modal panel opened by a button (`toggle`): the panel
 * follows its button in the document, so Tab from the button goes into it; Escape closes it and
 * gives the focus back to the button; a press or a focus outside both closes it where the user went;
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
      if (event.key !== 'Escape' || event.defaultPrevented) return;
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
