import { useId, useRef } from 'react';
import { createPortal } from 'react-dom';
import { useModalDialog } from './useDialog';

/**
 * A modal question with "取消" (focused when it opens) and a dangerous confirm button. Escape, a
 * click on the backdrop and "取消" cancel.
 */
export function ConfirmDialog(props: { title: string; text: string; confirmLabel: string; onCancel: () => void; onConfirm: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const id = useId();
  useModalDialog(dialog, cancel, props.onCancel);
  return createPortal(
    <div className="ox-backdrop" onClick={(event) => event.target === event.currentTarget && props.onCancel()}>
      <div ref={dialog} role="alertdialog" aria-modal="true" aria-labelledby={`${id}-title`} aria-describedby={`${id}-text`} className="ox-dialog">
        <h2 id={`${id}-title`}>{props.title}</h2>
        <p id={`${id}-text`}>{props.text}</p>
        <div className="ox-dialog-actions">
          <button ref={cancel} type="button" className="ds-button" onClick={() => props.onCancel()}>
            取消
          </button>
          <button type="button" className="ds-button ds-button--danger" onClick={() => props.onConfirm()}>
            {props.confirmLabel}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
