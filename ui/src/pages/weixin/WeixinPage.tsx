import type { Usage } from '../../api';
import type { Navigate } from '../../frame/pages';
import { PagePlaceholder } from '../../shared';

/** The 微信连接 page; its content comes with its own change. */
export function WeixinPage({ usage, navigate }: { usage: Usage; navigate: Navigate; onRuntimeMissing?: () => void }) {
  return <PagePlaceholder name="weixin" title="微信连接" remaining={usage.monthlyRemainingCalls} onOpenQuota={() => navigate('quota')} />;
}
