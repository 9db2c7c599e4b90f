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

/**
 * Why `element` cannot hold the keyboard focus, or null when it can: gone, disabled, inert or
 * hidden, not drawn, or clipped to a dot as the texts for screen readers alone are. A field clipped
 * so inside its label (a styled file chooser) is drawn by the label, and judged by it. This one
 * definition serves the focus guard, the landings and the tests. Transparency is left out: a view
 * fading in starts transparent and is usable all the same.
 */
export function whyUnusable(element: Element): string | null {
  if (!element.isConnected) return 'removed';
  if (element.matches(':disabled')) return 'disabled';
  if (element.closest('[inert], [hidden], [aria-hidden="true"]')) return 'hidden';
  const dot = (e: Element) => {
    const box = e.getBoundingClientRect();
    return box.width <= 1 && box.height <= 1;
  };
  const drawn = dot(element) && element.matches('input') ? (element.closest('label') ?? element) : element;
  if (drawn.getClientRects().length === 0 || dot(drawn)) return 'not drawn';
  if (getComputedStyle(drawn).visibility !== 'visible') return 'hidden';
  return null;
}

const unusable = (element: Element) => whyUnusable(element) !== null;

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

/** The control that opened each popover panel shown: where a focus lost inside the panel goes back. */
const openers = new WeakMap<Element, HTMLElement>();

/**
 * Marks `panel` as opened by `opener`: when the control in the panel that held the focus goes away
 * (the panel closed, or a dialog opened from it closed after it), the focus returns to `opener`.
 */
export function markOpener(panel: Element, opener: HTMLElement): void {
  openers.set(panel, opener);
}

/** The open modal dialog, the last one when several are stacked. */
function openModal(): HTMLElement | null {
  const modals = [...document.querySelectorAll<HTMLElement>('[aria-modal="true"]')].filter((m) => !unusable(m));
  return modals.at(-1) ?? null;
}

/**
 * Where the focus goes after losing the element whose ancestors were `ancestors` (nearest first)
 * when it took the focus: inside an open modal, its first usable control or the dialog; else the
 * control that opened the popover it was in; else the landing nearest to where that element was,
 * searched outwards from its nearest ancestor still shown, and at last the page's title.
 */
function landingFor(ancestors: Element[]): HTMLElement | null {
  const modal = openModal();
  if (modal) {
    const control = [...modal.querySelectorAll<HTMLElement>(FOCUSABLE)].find((c) => !unusable(c));
    return control ?? modal;
  }
  for (const ancestor of ancestors) {
    const opener = openers.get(ancestor);
    if (opener && !unusable(opener)) return opener;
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

/** The element that took the focus last, with its ancestors then, while the guard runs. */
let lastFocus: { element: Element; ancestors: Element[] } | null = null;

/**
 * What holds the keyboard focus, with its ancestors: where to give it back later. When the focus
 * rests nowhere because what held it has just gone (a panel closed by the choice that opens a
 * dialog), that element, so that the focus goes back near it.
 */
export function focusToReturn(): { element: HTMLElement; ancestors: Element[] } | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) return { element: active, ancestors: ancestorsOf(active) };
  if (lastFocus && lastFocus.element instanceof HTMLElement && !lastFocus.element.isConnected) {
    return { element: lastFocus.element, ancestors: lastFocus.ancestors };
  }
  return null;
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
 * focus moves to the landing nearest to it. It acts on that change alone: an element that could not
 * hold the focus when it took it (by the user's Tab or click) is never taken from, nor is a focus
 * moving on to another element, nor one the user dropped on purpose (a press on plain text). It
 * runs on mutations and focus events only, so a page that does not change costs it nothing.
 * Returns the stop.
 */
export function guardFocus(): () => void {
  let ancestors: Element[] = [];
  let held: Element | null = null;
  const onFocus = (event: FocusEvent) => {
    if (!(event.target instanceof Element)) return;
    lastFocus = { element: event.target, ancestors: ancestorsOf(event.target) };
    held = unusable(event.target) ? null : event.target;
    ancestors = ancestorsOf(event.target);
  };
  const onPointer = () => {
    held = null;
  };
  const check = () => {
    // Without a landing yet (the next view still loading), a later change looks again.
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
  // A focus moving on to another element is that element's: only one going nowhere is checked.
  const onBlur = (event: FocusEvent) => {
    if (event.relatedTarget === null) soon();
  };
  const observer = new MutationObserver(soon);
  observer.observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: ['disabled', 'hidden', 'inert', 'aria-hidden', 'class', 'style', 'open'],
  });
  document.addEventListener('focusin', onFocus);
  document.addEventListener('focusout', onBlur);
  document.addEventListener('pointerdown', onPointer, true);
  return () => {
    observer.disconnect();
    document.removeEventListener('focusin', onFocus);
    document.removeEventListener('focusout', onBlur);
    document.removeEventListener('pointerdown', onPointer, true);
  };
}

declare const __OXTAVEN_TEST_HOOKS__: boolean;
if (__OXTAVEN_TEST_HOOKS__) {
  // The browser tests judge where the focus rests by the definition the guard acts on.
  (globalThis as Record<string, unknown>).__oxtavenFocus = { whyUnusable };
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
