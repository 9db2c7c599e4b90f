import { TriangleAlert, X } from 'lucide-react';

/** The warning that the user's own account may not reach ChatGPT from this network. */
export function OfflineNotice({ variant, onSwitch, onDismiss }: { variant: 'line' | 'card'; onSwitch: () => void; onDismiss: () => void }) {
  return (
    <div role="status" className={`ox-offline-notice is-${variant}`}>
      <TriangleAlert size={16} aria-hidden="true" />
      <span>当前网络环境存在问题，你的 ChatGPT 账号可能无法使用，可改用 Oxtaven 额度</span>
      <button type="button" className="ox-text-button" onClick={() => onSwitch()}>
        切换到 Oxtaven 额度
      </button>
      <button type="button" className="ox-icon-button" aria-label="关闭提示" onClick={() => onDismiss()}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
