import { useCallback, useEffect, useRef, useState } from 'react';

export const COPY_FEEDBACK_MS = 2_200;

export type CopyOutcome = 'copied' | 'failed' | null;

/** Copies a text and holds the outcome for a short while; a new copy restarts the wait. */
export function useCopyFeedback(copy: (text: string) => Promise<boolean>, holdMs = COPY_FEEDBACK_MS) {
  const [outcome, setOutcome] = useState<CopyOutcome>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const run = useCallback(
    (text: string) => {
      void copy(text)
        .catch(() => false)
        .then((ok) => {
          clearTimeout(timer.current);
          setOutcome(ok ? 'copied' : 'failed');
          timer.current = setTimeout(() => setOutcome(null), holdMs);
        });
    },
    [copy, holdMs],
  );
  return { outcome, run };
}
