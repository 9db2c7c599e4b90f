import { TriangleExclamationPoint, X } from 'lucide-react';
import { formatCount } from './format';

/** The reminder over every page while the remaining calls are low or gone. */
export function LowQuotaToast(props: { level: 'low' | 'empty'; remaining: number; onPurchase: () => void; onDismiss: () => void }) {
  const empty = props.level === 'empty';
  return (
    <aside role="status" aria-label="额度提醒" className={`ox-low-quota-toast is-${props.level}`}>
      <TriangleExclamationPoint size={20} strokeWidth={1.8} aria-hidden="true" />
      <div className="ox-low-quota-text">
        <strong>{empty ? '额度已用完' : `额度不足，仅剩 ${formatCount(props.remaining)} 次`}</strong>
        <span>{empty ? '购买额度包后即可继续使用' : '建议及时补充，避免对话中断'}</span>
      </div>
      <button type="button" className="ds-button ds-button-primary" onClick={() => props.onPurchase()}>
        购买额度包
      </button>
      <button type="button" className="ox-icon-button" aria-label="关闭额度提醒" onClick={() => props.onDismiss()}>
        <X size={16} aria-hidden="true" />
      </button>
    </aside>
  );
}
