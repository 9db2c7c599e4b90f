import type { Usage } from '../../api';
import type { Navigate } from '../../frame/pages';
import { PagePlaceholder } from '../../shared';

/** The 额度包 page; its content comes with its own change. */
export function PurchasePage({ usage, navigate }: { usage: Usage; navigate: Navigate }) {
  return <PagePlaceholder name="purchase" title="额度包" remaining={usage.monthlyRemainingCalls} onOpenQuota={() => navigate('quota')} />;
}
