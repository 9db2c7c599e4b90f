import type { Usage } from '../../api';
import type { Navigate } from '../../frame/pages';
import { PagePlaceholder } from '../../shared';

/** The 我的订单 page; its content comes with its own change. */
export function OrdersPage({ usage, navigate }: { usage: Usage; navigate: Navigate }) {
  return <PagePlaceholder name="orders" title="我的订单" remaining={usage.monthlyRemainingCalls} onOpenQuota={() => navigate('quota')} />;
}
