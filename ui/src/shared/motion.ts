import { useEffect, useRef, useState, type CSSProperties } from 'react';

/**
 * Whether animations may run: the page can ask media queries, the system does not ask for reduced
 * motion, and the appearance store has not marked the document with data-motion="reduce".
 */
export function motionAllowed(): boolean {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return false;
  if (window.matchMedia('(prefers-reduced-motion: reduce)').matches) return false;
  return document.documentElement.dataset.motion !== 'reduce';
}

/** The inline style that orders an element's entrance animation. */
export const staggerStyle = (index: number): CSSProperties => ({ ['--ds-stagger' as string]: index }) as CSSProperties;

export const COUNT_UP_MS = 700;

/** How many count-ups on screen show a figure other than their target. */
let countingUp = 0;

declare const __OXTAVEN_TEST_HOOKS__: boolean;

// The browser tests measure and photograph a page once it is at rest, which a figure still counting
// up is not.
if (__OXTAVEN_TEST_HOOKS__) {
  (globalThis as Record<string, unknown>).__oxtavenMotion = { countingUp: () => countingUp };
}

/** Ease-out cubic over the elapsed fraction, capped at 1. */
export const easeOutCubic = (p: number) => 1 - (1 - Math.min(1, Math.max(0, p))) ** 3;

/**
 * The figure to display while counting up to `target`: from 0 on first use (or the target at once
 * without motion), then from the value on display to each new target over 700 ms.
 */
export function useCountUp(target: number): number {
  const [shown, setShown] = useState(() => (motionAllowed() ? 0 : target));
  const shownRef = useRef(shown);
  shownRef.current = shown;

  useEffect(() => {
    if (!motionAllowed()) {
      setShown(target);
      return;
    }
    const from = shownRef.current;
    if (from === target) return;
    let frame = 0;
    let start: number | undefined;
    const step = (time: number) => {
      start ??= time;
      const p = (time - start) / COUNT_UP_MS;
      setShown(Math.round(from + (target - from) * easeOutCubic(p)));
      if (p < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [target]);

  // Counted from the commit of a figure other than the target until the target's commit (or unmount).
  useEffect(() => {
    if (shown === target) return;
    countingUp++;
    return () => void countingUp--;
  }, [shown, target]);

  return shown;
}
