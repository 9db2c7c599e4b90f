import type { Usage } from '../../api';
import type { SelfUpdateView } from '../../app/selfUpdate';
import type { Navigate } from '../../frame/pages';
import { PagePlaceholder } from '../../shared';
import { SelfUpdateRow } from './SelfUpdateRow';

/** The 设置 page; its content comes with its own change. */
export function SettingsPage({ usage, navigate, selfUpdate }: { usage: Usage; navigate: Navigate; selfUpdate?: SelfUpdateView }) {
  return (
    <>
      <PagePlaceholder name="settings" title="设置" remaining={usage.monthlyRemainingCalls} onOpenQuota={() => navigate('quota')} />
      {selfUpdate ? <SelfUpdateRow state={selfUpdate.state} onCheck={selfUpdate.check} /> : null}
    </>
  );
}
