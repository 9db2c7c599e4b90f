import { useCallback, useRef, useState } from 'react';

/**
 * Runs `refresh` once at a time: a press while one runs is ignored. A failure is remembered until
 * a later refresh succeeds, so the error line stays while the retry runs.
 */
export function useRefresh(refresh: () => Promise<void>) {
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const running = useRef(false);
  const run = useCallback(() => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    refresh()
      .then(
        () => setFailed(false),
        () => setFailed(true),
      )
      .finally(() => {
        running.current = false;
        setBusy(false);
      });
  }, [refresh]);
  return { busy, failed, run };
}
