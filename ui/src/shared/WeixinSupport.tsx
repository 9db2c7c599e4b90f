import { MessageCircle, X } from 'lucide-react';
import { useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useModalDialog } from './useDialog';

/** The support contact's QR picture and name. */
export const SUPPORT_QR = '/assets/wechat-support.jpg';
export const SUPPORT_NAME = 'Oxtaven 客服';

/** The WeChat customer-service aside; `compact` for the narrow places. */
export function WeixinSupportAside({ compact = false }: { compact?: boolean }) {
  return (
    <aside aria-label="微信联系客服" className={`ox-weixin-support${compact ? ' is-compact' : ''}`}>
      <div className="ox-weixin-support-head">
        <MessageCircle size={18} strokeWidth={1.8} aria-hidden="true" />
        <div>
          <strong>微信联系客服</strong>
          <span>遇到问题，也可以直接找我们</span>
        </div>
      </div>
      <figure className="ox-weixin-support-qr">
        <img src={SUPPORT_QR} alt={`${SUPPORT_NAME} 微信二维码`} draggable={false} />
        <figcaption>{SUPPORT_NAME}</figcaption>
      </figure>
      <p className="ox-weixin-support-hint">
        打开微信扫一扫，添加好友
        <br />
        请备注「Oxtaven」
      </p>
      <p className="ox-weixin-support-topics">安装使用 · 额度咨询 · 问题反馈</p>
    </aside>
  );
}

function SupportDialog({ onClose }: { onClose: () => void }) {
  const dialog = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  useModalDialog(dialog, closeButton, onClose);
  return createPortal(
    <div className="ox-backdrop" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} role="dialog" aria-modal="true" aria-label="微信联系客服" className="ox-dialog ox-weixin-support-dialog">
        <button ref={closeButton} type="button" className="ox-icon-button ox-dialog-close" aria-label="关闭微信二维码" onClick={() => onClose()}>
          <X size={16} aria-hidden="true" />
        </button>
        <WeixinSupportAside />
      </div>
    </div>,
    document.body,
  );
}

/** The button "微信联系客服" and the dialog it opens. */
export function WeixinSupportButton({ className = 'ds-button' }: { className?: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className={className} onClick={() => setOpen(true)}>
        <MessageCircle size={16} aria-hidden="true" />
        微信联系客服
      </button>
      {open ? <SupportDialog onClose={() => setOpen(false)} /> : null}
    </>
  );
}
