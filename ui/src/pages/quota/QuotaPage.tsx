import type { Usage } from '../../api';
import type { Navigate } from '../../frame/pages';
import { PagePlaceholder } from '../../shared';

/** The 我的额度 page; its content comes with its own change. */
export function QuotaPage({ usage, navigate }: { usage: Usage; navigate: Navigate }) {
  return <PagePlaceholder name="quota" title="我的额度" remaining={usage.monthlyRemainingCalls} onOpenQuota={() => navigate('quota')} />;
}
