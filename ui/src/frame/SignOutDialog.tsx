import { ConfirmDialog } from '../shared';

/** "确定退出登录吗？": Escape, the backdrop and "取消" close it; "退出登录" confirms. */
export function SignOutDialog({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: () => void }) {
  return (
    <ConfirmDialog
      title="确定退出登录吗？"
      text="退出后需要重新登录才能继续使用，微信连接也会同时断开。"
      confirmLabel="退出登录"
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}
