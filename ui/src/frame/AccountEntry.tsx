import { LogOut, MessagesSquare, Settings } from 'lucide-react';
import { useRef, useState } from 'react';
import { workingButton } from '../shared/focusKeeping';
import { usePopover } from '../shared/popover';

const NO_EMAIL = '账号信息暂不可用';

function UnreadBadge({ count }: { count: number }) {
  if (count <= 0) return null;
  return (
    <span className="ox-unread-badge" aria-label={`${count} 条未读消息`}>
      {count > 99 ? '99+' : count}
    </span>
  );
}

/**
 * "我的账号" at the foot of the sidebar: avatar, e-mail and unread badge; pressing it opens a
 * small panel with settings, messages and sign-out, drawn above it and next to it in Tab order.
 */
export function AccountEntry(props: {
  email: string | null;
  unread: number;
  signingOut: boolean;
  onSettings: () => void;
  onMessages: () => void;
  onSignOut: () => void;
}) {
  const [open, setOpen] = useState(false);
  const entry = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const email = props.email?.trim() || null;
  const initial = email ? [...email][0].toUpperCase() : '?';

  const close = usePopover(open, () => setOpen(false), entry, panel);

  return (
    <div className="ox-account">
      <button ref={entry} type="button" className="ox-account-entry" aria-label="我的账号" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className="ox-avatar" aria-hidden="true">
          {initial}
        </span>
        <span className="ox-account-text">
          <span className="ox-account-title">
            我的账号
            <UnreadBadge count={props.unread} />
          </span>
          <span className="ox-account-email">{email ?? NO_EMAIL}</span>
        </span>
      </button>
      {open ? (
        <div ref={panel} className="ox-account-panel" role="group" aria-label="账号">
          <p className="ox-account-panel-email">{email ?? NO_EMAIL}</p>
          {email ? null : <p className="ox-account-panel-hint">老用户重新登录后即可正常显示账号</p>}
          <button type="button" onClick={close(props.onSettings)}>
            <Settings size={16} aria-hidden="true" />
            设置
          </button>
          <button type="button" onClick={close(props.onMessages)}>
            <MessagesSquare size={16} aria-hidden="true" />
            我的消息
            <UnreadBadge count={props.unread} />
          </button>
          <button type="button" {...workingButton(props.signingOut, close(props.onSignOut), true)}>
            <LogOut size={16} aria-hidden="true" />
            {props.signingOut ? '正在退出登录…' : '退出登录'}
          </button>
        </div>
      ) : null}
    </div>
  );
}
