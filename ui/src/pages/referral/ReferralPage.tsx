import type { Usage } from '../../api';
import type { Navigate } from '../../frame/pages';
import { PagePlaceholder } from '../../shared';

/** The 邀请有礼 page; its content comes with its own change. */
export function ReferralPage({ usage, navigate }: { usage: Usage; navigate: Navigate }) {
  return <PagePlaceholder name="referral" title="邀请有礼" remaining={usage.monthlyRemainingCalls} onOpenQuota={() => navigate('quota')} />;
}
