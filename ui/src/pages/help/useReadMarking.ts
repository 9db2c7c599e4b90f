import { useEffect, useState, type RefObject } from 'react';

/** Whether the document is visible, following its visibility changes. */
function useDocumentVisible(): boolean {
  const [visible, setVisible] = useState(() => document.visibilityState === 'visible');
  useEffect(() => {
    const onChange = () => setVisible(document.visibilityState === 'visible');
    document.addEventListener('visibilitychange', onChange);
    return () => document.removeEventListener('visibilitychange', onChange);
  }, []);
  return visible;
}

/** Whether at least a fifth of `panel` is on screen; without an intersection observer, it is. */
function usePanelInView(panel: RefObject<HTMLElement | null>): boolean {
  const [inView, setInView] = useState(() => typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const el = panel.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => setInView(entries.some((e) => e.intersectionRatio >= 0.2)), { threshold: [0, 0.2] });
    observer.observe(el);
    return () => observer.disconnect();
  }, [panel]);
  return inView;
}

/** The two conditions of automatic read marking that the page cannot see in the request itself. */
export function useThreadSeen(panel: RefObject<HTMLElement | null>): { visible: boolean; inView: boolean } {
  return { visible: useDocumentVisible(), inView: usePanelInView(panel) };
}
