import type { SelfUpdateState } from '../../app/selfUpdate';

/** The settings page's row with the program's version and its "检查更新" button. */
export function SelfUpdateRow({ state, onCheck }: { state: SelfUpdateState; onCheck: () => void }) {
  const version = 'currentVersion' in state && state.currentVersion ? `v${state.currentVersion}` : '当前版本';
  const checking = state.status === 'checking';
  return (
    <div className="ox-settings-row">
      <div className="ox-settings-row-label">Oxtaven 版本</div>
      <div className="ox-settings-row-value">
        {version}
        {state.status === 'current' && (
          <>
            {' · 已是最新版'}
            <span className="ox-status-dot" aria-hidden="true" />
          </>
        )}
      </div>
      <button type="button" className="ds-button" disabled={checking} onClick={onCheck}>
        {checking ? '正在检查…' : '检查更新'}
      </button>
    </div>
  );
}
