import { useRef } from 'react';
import { createPortal } from 'react-dom';
import { useModalDialog, workingButton } from '../../shared';

/**
 * Asks before deleting `count` orders; Escape and a click outside cancel unless it is busy. While
 * it deletes, its buttons do nothing but keep the focus, so it stays inside the dialog.
 */
export function DeleteDialog({ count, busy, onCancel, onConfirm }: { count: number; busy: boolean; onCancel: () => void; onConfirm: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const close = () => {
    if (!busy) onCancel();
  };
  useModalDialog(dialog, cancel, close);
  return createPortal(
    <div className="ox-backdrop" onClick={(event) => event.target === event.currentTarget && close()}>
      <div ref={dialog} role="alertdialog" aria-modal="true" aria-labelledby="ox-delete-orders-title" aria-describedby="ox-delete-orders-text" className="ox-dialog">
        <h2 id="ox-delete-orders-title">{count === 1 ? '删除这笔订单？' : `删除选中的 ${count} 笔订单？`}</h2>
        <p id="ox-delete-orders-text">删除后不再显示在订单列表中，已到账的额度不受影响。</p>
        <div className="ox-dialog-actions">
          <button ref={cancel} type="button" className="ds-button" {...workingButton(busy, close)}>
            取消
          </button>
          <button type="button" className="ds-button ds-button--danger" {...workingButton(busy, onConfirm, true)}>
            {busy ? '正在删除…' : '删除'}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
