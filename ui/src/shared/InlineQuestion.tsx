import { useEffect, useId, useRef, useState, type ReactNode, type RefObject } from 'react';
import { workingButton } from './focusKeeping';

export interface InlineQuestionState<K extends string> {
  /** The question open, if any. */
  asking: K | null;
  /** Opens the question `which` with the focus on its "取消"; null closes it, the focus going back to its opener. */
  ask: (which: K | null) => void;
  /** Closes the question where its answer leaves the focus to the result, not to the opener. */
  answered: () => void;
  /** The ref of the button that asks `which`. */
  opener: (which: K) => (button: HTMLButtonElement | null) => void;
  /** The ref of the question's "取消". */
  cancelRef: RefObject<HTMLButtonElement | null>;
}

/**
 * An inline question that takes the place of the buttons asking it: the focus goes to its "取消"
 * when it opens, and back to the button that asked it when it is cancelled, as a dialog's would.
 */
export function useInlineQuestion<K extends string>(): InlineQuestionState<K> {
  const [asking, setAsking] = useState<K | null>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const openers = useRef(new Map<K, HTMLButtonElement>());
  // Where the focus goes once the question has opened or closed; the buttons it names are drawn by then.
  const focusNext = useRef<{ to: 'cancel' } | { to: 'opener'; which: K } | null>(null);

  useEffect(() => {
    const next = focusNext.current;
    focusNext.current = null;
    if (next?.to === 'cancel') cancelRef.current?.focus();
    else if (next?.to === 'opener') openers.current.get(next.which)?.focus();
  }, [asking]);

  const ask = (which: K | null) => {
    focusNext.current = which ? { to: 'cancel' } : asking ? { to: 'opener', which: asking } : null;
    setAsking(which);
  };
  const opener = (which: K) => (button: HTMLButtonElement | null) => {
    if (button) openers.current.set(which, button);
    else openers.current.delete(which);
  };
  return { asking, ask, answered: () => setAsking(null), opener, cancelRef };
}

interface InlineQuestionProps {
  question: ReactNode;
  confirmLabel: string;
  /** The confirm button is styled as dangerous. */
  danger?: boolean;
  /** An answer is being worked on: both buttons keep still, and Escape too. */
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
  cancelRef: RefObject<HTMLButtonElement | null>;
  className?: string;
}

/** The question with "取消" and its confirm button; Escape answers "取消", as in a dialog. */
export function InlineQuestion({ question, confirmLabel, danger, busy, onCancel, onConfirm, cancelRef, className }: InlineQuestionProps) {
  const id = useId();
  return (
    <div
      role="group"
      aria-labelledby={id}
      className={className}
      onKeyDown={(event) => {
        if (event.key !== 'Escape' || busy) return;
        event.preventDefault();
        onCancel();
      }}
    >
      <p id={id}>{question}</p>
      <button ref={cancelRef} type="button" className="ds-button" {...workingButton(busy, onCancel)}>
        取消
      </button>
      <button type="button" className={`ds-button${danger ? ' ds-button--danger' : ''}`} {...workingButton(busy, onConfirm)}>
        {confirmLabel}
      </button>
    </div>
  );
}
