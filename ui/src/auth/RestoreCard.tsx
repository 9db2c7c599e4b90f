import { WifiOff } from 'lucide-react';
import { DRAG_REGION_ATTRIBUTE } from '../native';
import { BrandLine } from './BrandLine';

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };

/** Shown while a remembered session is restored, and after a restore that could not connect. */
export function RestoreCard({ error, onRetry }: { error: string | null; onRetry: () => void }) {
  const failed = error !== null;
  return (
    <main className="ox-auth-screen ox-restore" aria-busy={!failed}>
      <div className="ox-drag-strip" {...dragRegion} />
      <section className="ox-restore-card" aria-live="polite">
        <BrandLine breathing className="ox-restore-brand" />
        {failed ? (
          <span className="ox-restore-mark" aria-hidden="true">
            <WifiOff size={22} strokeWidth={1.75} />
          </span>
        ) : (
          <span className="ox-spinner" role="progressbar" aria-label="正在恢复" />
        )}
        <h1 className="ox-restore-title">{failed ? '暂时连接不上' : '正在进入 Oxtaven'}</h1>
        <p className="ox-restore-text">{failed ? error : '正在恢复你的登录状态…'}</p>
        {failed ? (
          <button type="button" className="ds-button ds-button-primary" onClick={onRetry}>
            重新连接
          </button>
        ) : null}
      </section>
    </main>
  );
}
