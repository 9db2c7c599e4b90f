import type { SelfUpdateState } from '../app/selfUpdate';
import { focusLanding } from '../shared/focusLanding';

/** Whether the sidebar shows the update card (it then replaces the version button). */
export function showsSelfUpdateCard(state: SelfUpdateState): boolean {
  return ['available', 'downloading', 'installing', 'restarting', 'error'].includes(state.status);
}

function title(state: SelfUpdateState): string {
  if (state.status === 'error') return '更新没有完成';
  if (state.status === 'available') return `Oxtaven v${state.version}`;
  return '正在更新 Oxtaven';
}

function detail(state: SelfUpdateState): string {
  switch (state.status) {
    case 'available':
      return state.notes;
    case 'downloading':
      return state.percent === null ? '正在下载新版本' : `已下载 ${state.percent}%`;
    case 'installing':
      return '正在安装，完成后自动重启';
    case 'restarting':
      return '即将重新打开';
    case 'error':
      return state.message;
    default:
      return '';
  }
}

/** The sidebar's self-update card. */
export function SelfUpdateCard({
  state,
  onInstall,
  onDefer,
}: {
  state: SelfUpdateState;
  onInstall: () => void;
  onDefer: () => void;
}) {
  if (!showsSelfUpdateCard(state)) return null;
  const primary =
    state.status === 'available' ? '立即更新' : state.status === 'error' ? (state.version ? '重新更新' : '重新检查') : null;
  return (
    <section className="ox-update-card" aria-live="polite">
      <div className="ox-update-card-title" {...focusLanding}>
        {title(state)}
      </div>
      <div className="ox-update-card-detail" data-phrase-breaks="">{detail(state)}</div>
      {state.status === 'downloading' && (
        <div className="ox-update-card-progress" role="progressbar" aria-valuenow={state.percent ?? undefined}>
          <div className="ox-update-card-progress-fill" style={{ width: `${state.percent ?? 18}%` }} />
        </div>
      )}
      {primary && (
        <div className="ox-update-card-actions">
          <button type="button" className="ds-button ds-button-primary" onClick={onInstall}>
            {primary}
          </button>
          <button type="button" className="ds-button" onClick={onDefer}>
            稍后
          </button>
        </div>
      )}
    </section>
  );
}
