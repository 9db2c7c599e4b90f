import { useEffect, useLayoutEffect, type RefObject } from 'react';

/**
 * Where the keyboard focus lands when what held it goes away: a view's heading or result line.
 * Spread on the element; tabIndex -1 makes it focusable without adding a Tab stop.
 */
export const focusLanding = { 'data-focus-landing': '', tabIndex: -1 } as const;

/** The landings of a part of the page, best first: marked results, then its headings. */
const LANDINGS = ['[data-focus-landing]', 'h1, h2, h3'];
/** The landings of the whole window, best first: the page's title, then the rest. */
const PAGE_LANDINGS = ['h1', ...LANDINGS];

/**
 * Marks the part of the window that holds the page (not its sidebar): a focus lost outside any
 * smaller part lands on the page's title there.
 */
export const focusHome = { 'data-focus-home': '' } as const;

const FOCUSABLE =
  'button, [href], input:not([type="hidden"]), select, textarea, summary, [tabindex]:not([tabindex="-1"])';

/** Whether `element` cannot hold the focus: gone, disabled, inert, hidden or not drawn. */
function unusable(element: Element): boolean {
  if (!element.isConnected) return true;
  if (element.matches(':disabled') || element.closest('[inert], [hidden], [aria-hidden="true"]')) return true;
  // Not drawn, or clipped to a dot as the texts for screen readers alone are.
  const box = element.getBoundingClientRect();
  return element.getClientRects().length === 0 || (box.width <= 1 && box.height <= 1);
}

/** Whether the keyboard focus rests nowhere the user could go on from. */
function focusLostNow(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || unusable(active);
}

function focusOn(element: HTMLElement): void {
  if (!element.hasAttribute('tabindex') && !element.matches(FOCUSABLE)) element.tabIndex = -1;
  element.focus();
}

/** The first usable landing inside `scope`. */
function landingIn(scope: Element, selectors = LANDINGS): HTMLElement | null {
  for (const selector of selectors) {
    for (const candidate of scope.querySelectorAll<HTMLElement>(selector)) {
      if (!unusable(candidate)) return candidate;
    }
  }
  return null;
}

/** The open modal dialog, the last one when several are stacked. */
function openModal(): HTMLElement | null {
  const modals = [...document.querySelectorAll<HTMLElement>('[aria-modal="true"]')].filter((m) => !unusable(m));
  return modals.at(-1) ?? null;
}

/**
 * Where the focus goes after losing the element whose ancestors were `ancestors` (nearest first)
 * when it took the focus: inside an open modal, its first usable control or the dialog; else the
 * landing nearest to where that element was, searched outwards from its nearest ancestor still
 * shown, and at last the page's title.
 */
function landingFor(ancestors: Element[]): HTMLElement | null {
  const modal = openModal();
  if (modal) {
    const control = [...modal.querySelectorAll<HTMLElement>(FOCUSABLE)].find((c) => !unusable(c));
    return control ?? modal;
  }
  const home = document.querySelector('[data-focus-home]');
  for (const ancestor of ancestors) {
    if (home && ancestor.contains(home)) break;
    if (unusable(ancestor)) continue;
    const found = landingIn(ancestor);
    if (found) return found;
  }
  return landingIn(home ?? document.body, PAGE_LANDINGS);
}

/** The ancestors of `element`, nearest first: where to look for a landing should it go away. */
export function ancestorsOf(element: Element): Element[] {
  const out: Element[] = [];
  for (let up = element.parentElement; up; up = up.parentElement) out.push(up);
  return out;
}

/**
 * Gives the focus back to `element`, or, when it has gone away or cannot hold the focus any more
 * (a request deleted through the dialog it opened), to the landing nearest to where it was.
 */
export function returnFocus(element: HTMLElement, ancestors: Element[]): void {
  if (!unusable(element)) {
    element.focus();
    return;
  }
  const target = landingFor(ancestors);
  if (target) focusOn(target);
}

/**
 * Watches the whole document so that the keyboard focus is never left on the page body or on an
 * element that went away, was disabled or hidden: when that happens to the focused element, the
 * focus moves to the landing nearest to it. A focus the user dropped on purpose (a press on plain
 * text) is left alone. Returns the stop.
 */
export function guardFocus(): () => void {
  let ancestors: Element[] = [];
  let held: Element | null = null;
  const onFocus = (event: FocusEvent) => {
    if (!(event.target instanceof Element)) return;
    held = event.target;
    ancestors = ancestorsOf(event.target);
  };
  const onPointer = () => {
    held = null;
  };
  const check = () => {
    if (held === null || !focusLostNow() || !unusable(held)) return;
    const target = landingFor(ancestors);
    if (target) focusOn(target);
  };
  let pending = false;
  const soon = () => {
    if (pending) return;
    pending = true;
    queueMicrotask(() => {
      pending = false;
      check();
    });
  };
  const observer = new MutationObserver(soon);
  observer.observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ['disabled', 'hidden', 'inert', 'aria-hidden', 'class', 'style', 'open'],
  });
  document.addEventListener('focusin', onFocus);
  document.addEventListener('focusout', soon);
  document.addEventListener('pointerdown', onPointer, true);
  return () => {
    observer.disconnect();
    document.removeEventListener('focusin', onFocus);
    document.removeEventListener('focusout', soon);
    document.removeEventListener('pointerdown', onPointer, true);
  };
}

/** Keeps `guardFocus` running while the component lives: the application root holds it. */
export function useFocusGuard(): void {
  useEffect(() => guardFocus(), []);
}

/**
 * Focuses `target` when it is shown (and again whenever `shown` turns true) if the focus rests
 * nowhere: a page opened for a task focuses its first field, a result that replaced the pressed
 * button takes the focus. A focus the user holds elsewhere is left alone.
 */
export function useFocusWhenShown(target: RefObject<HTMLElement | null>, shown = true): void {
  useLayoutEffect(() => {
    if (shown && target.current && focusLostNow()) target.current.focus();
  }, [target, shown]);
}
