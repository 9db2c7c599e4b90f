import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { scrollThumb, type ScrollThumb } from './tableScroll';

/**
 * A scrolling table body with a scrollbar of its own drawn beside it, so the bar stays visible
 * where the system hides overlay scrollbars. `rowsKey` changes whenever the rows do.
 */
export function TableScrollShell({ children, rowsKey, className = '' }: { children: ReactNode; rowsKey?: unknown; className?: string }) {
  const body = useRef<HTMLDivElement>(null);
  const [thumb, setThumb] = useState<ScrollThumb>({ visible: false, track: 0, length: 0, offset: 0 });

  const measure = useCallback(() => {
    const el = body.current;
    if (el) setThumb(scrollThumb(el.clientHeight, el.scrollHeight, el.scrollTop));
  }, []);

  useLayoutEffect(() => {
    measure();
    const el = body.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure, rowsKey]);

  return (
    <div className={`ox-table-shell ${className}`.trim()}>
      <div ref={body} className="ox-table-body" onScroll={measure}>
        {children}
      </div>
      {thumb.visible ? (
        <div className="ox-table-scrollbar" aria-hidden="true" style={{ height: thumb.track }}>
          <div className="ox-table-scrollbar-thumb" style={{ height: thumb.length, transform: `translateY(${thumb.offset}px)` }} />
        </div>
      ) : null}
    </div>
  );
}
