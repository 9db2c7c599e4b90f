import type { SelfUpdateState } from '../app/selfUpdate';
import { workingButton } from '../shared/focusKeeping';

/**
 * The sidebar footer's version button. The frame shows it when no update card is shown and the
 * home page is not in its compact mode.
 */
export function SelfUpdateVersionButton({ state, onCheck }: { state: SelfUpdateState; onCheck: () => void }) {
  if (state.status === 'checking') {
    return (
      <button type="button" className="ox-version-button" {...workingButton(true, onCheck, true)}>
        正在检查 Oxtaven 更新…
      </button>
    );
  }
  if (state.status === 'current') {
    return (
      <button type="button" className="ox-version-button" onClick={onCheck}>
        <span className="ox-status-dot" aria-hidden="true" />
        {`Oxtaven v${state.currentVersion} · 已是最新版`}
      </button>
    );
  }
  const version = 'currentVersion' in state ? state.currentVersion : undefined;
  return (
    <button type="button" className="ox-version-button" onClick={onCheck}>
      {`Oxtaven${version ? ` v${version}` : ''} · 检查更新`}
    </button>
  );
}
