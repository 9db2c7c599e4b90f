import type { DragRect } from './native';
import { setDragRegions } from './shell';

/** Marks an element as a window drag region (the top strips of cards, sidebar and content). */
export const DRAG_REGION_ATTRIBUTE = 'data-oxtaven-drag-region';

interface Measurable {
  getBoundingClientRect(): { x: number; y: number; width: number; height: number };
}

/** The on-screen rectangles of the given elements; elements with no area are left out. */
export function measureRegions(elements: Iterable<Measurable>): DragRect[] {
  const rects: DragRect[] = [];
  for (const element of elements) {
    const { x, y, width, height } = element.getBoundingClientRect();
    if (width > 0 && height > 0) rects.push({ x, y, width, height });
  }
  return rects;
}

const sameRects = (a: DragRect[], b: DragRect[]) =>
  a.length === b.length &&
  a.every((r, i) => r.x === b[i].x && r.y === b[i].y && r.width === b[i].width && r.height === b[i].height);

/**
 * Returns a function that sends a region list only when it differs from the last one the shell
 * accepted. A failed send is forgotten, so the next report tries again.
 */
export function createRegionReporter(send: (rects: DragRect[]) => Promise<void>): (rects: DragRect[]) => void {
  let last: DragRect[] | undefined;
  return (rects) => {
    if (last && sameRects(last, rects)) return;
    last = rects;
    send(rects).catch(() => {
      if (last === rects) last = undefined;
    });
  };
}

/**
 * Keeps the shell's drag regions in step with the marked elements of the document: measured once
 * now and again, at most once a frame, after any change of the document or the window size.
 * Returns the action that stops watching.
 */
export function watchDragRegions(doc: Document = document): () => void {
  const view = doc.defaultView;
  if (!view) return () => {};
  const report = createRegionReporter(setDragRegions);
  let frame = 0;
  const measure = () => {
    frame = 0;
    report(measureRegions(doc.querySelectorAll(`[${DRAG_REGION_ATTRIBUTE}]`)));
  };
  const schedule = () => {
    if (frame === 0) frame = view.requestAnimationFrame(measure);
  };
  const observer = new view.MutationObserver(schedule);
  observer.observe(doc.documentElement, { subtree: true, childList: true, attributes: true });
  view.addEventListener('resize', schedule);
  schedule();
  return () => {
    observer.disconnect();
    view.removeEventListener('resize', schedule);
    if (frame !== 0) view.cancelAnimationFrame(frame);
  };
}
