import { useEffect, useRef, type RefObject } from 'react';

/**
 * The props of a button that stays in place while its action works: marked aria-disabled rather
 * than disabled, since disabling the focused button would drop the keyboard focus to the page
 * body. Its clicks are ignored until the work ends (a submit button's click is cancelled too, so
 * Enter in its form sends nothing). `busy` also says that the work is this button's own.
 */
export function workingButton(
  working: boolean,
  onClick: () => void,
  busy = false,
): { 'aria-disabled'?: true; 'aria-busy'?: true; onClick: (event: { preventDefault(): void }) => void } {
  return {
    'aria-disabled': working || undefined,
    'aria-busy': (busy && working) || undefined,
    onClick: (event) => {
      if (working) event.preventDefault();
      else onClick();
    },
  };
}

/**
 * The props of a text field that a running request holds: read-only and marked busy rather than
 * disabled, so that the keyboard focus stays in it.
 */
export function workingField(working: boolean): { readOnly: boolean; 'aria-busy'?: true } {
  return { readOnly: working, 'aria-busy': working || undefined };
}

/**
 * Keeps the keyboard focus in `container` while it changes: when the focused element in it goes
 * away (a question answered, a button replaced by the result), the focus moves to `fallback`, the
 * line that says the result (focusable through tabIndex -1), rather than staying on the page body.
 * A focus the user moved elsewhere, by keyboard or pointer, is left alone.
 */
export function useFocusKept(container: RefObject<HTMLElement | null>, fallback: RefObject<HTMLElement | null>): void {
  const inside = useRef(false);
  useEffect(() => {
    const within = (target: EventTarget | null) => target instanceof Node && Boolean(container.current?.contains(target));
    const onFocus = (event: FocusEvent) => {
      inside.current = within(event.target);
    };
    // A press elsewhere takes the focus with it; a press inside, even on plain text, keeps it here.
    const onPointer = (event: PointerEvent) => {
      inside.current = within(event.target);
    };
    document.addEventListener('focusin', onFocus);
    document.addEventListener('pointerdown', onPointer);
    return () => {
      document.removeEventListener('focusin', onFocus);
      document.removeEventListener('pointerdown', onPointer);
    };
  }, [container]);
  useEffect(() => {
    const active = document.activeElement;
    if (inside.current && (active === null || active === document.body)) fallback.current?.focus();
  });
}
