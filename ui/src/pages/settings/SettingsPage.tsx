import type { ReactNode } from 'react';
import type { Usage } from '../../api';
import type { Navigate } from '../../frame/pages';
import { PagePlaceholder } from '../../shared';

/** The 设置 page; its content comes with its own change. */
export function SettingsPage({ usage, navigate, accountCard }: { usage: Usage; navigate: Navigate; accountCard?: ReactNode }) {
  return (
    <>
      <PagePlaceholder name="settings" title="设置" remaining={usage.monthlyRemainingCalls} onOpenQuota={() => navigate('quota')} />
      {accountCard}
    </>
  );
}
