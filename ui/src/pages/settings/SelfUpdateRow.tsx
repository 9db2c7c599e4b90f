import { RefreshCw } from 'lucide-react';
import type { SelfUpdateState } from '../../app/selfUpdate';
import { workingButton } from '../../shared';

/**
 * The settings page's row with the program's version and, when a check handler is given, its
 * "检查更新" button.
 */
export function SelfUpdateRow({ state, onCheck }: { state: SelfUpdateState; onCheck?: () => void }) {
  const version = 'currentVersion' in state && state.currentVersion ? `v${state.currentVersion}` : '当前版本';
  const checking = state.status === 'checking';
  const current = state.status === 'current';
  return (
    <div className="ox-settings-row">
      <div className="ox-settings-row-label">Oxtaven 版本</div>
      <div className="ox-settings-row-value ox-settings-version">
        {current ? <span className="ox-status-dot" aria-hidden="true" /> : null}
        {current ? `${version} · 已是最新版` : version}
      </div>
      {onCheck ? (
        <button type="button" className="ds-button ds-button--glass ds-button--sm" {...workingButton(checking, onCheck, true)}>
          {checking ? <RefreshCw className="ds-spin" size={14} aria-hidden="true" /> : null}
          {checking ? '正在检查…' : '检查更新'}
        </button>
      ) : null}
    </div>
  );
}
