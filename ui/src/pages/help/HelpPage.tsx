import type { Usage } from '../../api';
import type { HelpContext, Navigate } from '../../frame/pages';
import { PagePlaceholder } from '../../shared';

/** The help centre; its content comes with its own change. It opens on the frame's help context. */
export function HelpPage({ usage, navigate, help }: { usage: Usage; navigate: Navigate; help: HelpContext }) {
  return (
    <div className="ox-help-context" data-topic={help.topic} data-feedback={help.feedback ? 'true' : undefined} data-request={help.requestId}>
      <PagePlaceholder name="help" title="帮助中心" remaining={usage.monthlyRemainingCalls} onOpenQuota={() => navigate('quota')} />
    </div>
  );
}
