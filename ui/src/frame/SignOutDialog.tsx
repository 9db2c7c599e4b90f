import { useRef } from 'react';
import { createPortal } from 'react-dom';
import { useModalDialog } from '../shared';

/** "确定退出登录吗？": Escape, the backdrop and "取消" close it; "退出登录" confirms. */
export function SignOutDialog({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  useModalDialog(dialog, cancel, onCancel);
  return createPortal(
    <div className="ox-backdrop" onClick={(event) => event.target === event.currentTarget && onCancel()}>
      <div ref={dialog} role="alertdialog" aria-modal="true" aria-labelledby="ox-sign-out-title" aria-describedby="ox-sign-out-text" className="ox-dialog">
        <h2 id="ox-sign-out-title">确定退出登录吗？</h2>
        <p id="ox-sign-out-text">退出后需要重新登录才能继续使用，微信连接也会同时断开。</p>
        <div className="ox-dialog-actions">
          <button ref={cancel} type="button" className="ds-button" onClick={() => onCancel()}>
            取消
          </button>
          <button type="button" className="ds-button ds-button--danger" onClick={() => onConfirm()}>
            退出登录
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
