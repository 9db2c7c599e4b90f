import { useEffect, useRef, useState } from 'react';
import { gatewayBaseUrl, type Usage } from '../../api';
import type { Navigate } from '../../frame/pages';
import { PageHeader, focusLanding, workingButton } from '../../shared';
import '../../styles/weixin.css';
import { ConnectionCard } from './ConnectionCard';
import { INITIAL_WEIXIN_STATE, WeixinPageController } from './controller';
import { nativeWeixinCommands } from './nativeCommands';
import { FAILURE_TEXTS } from './rules';

export interface WeixinPageProps {
  usage: Usage;
  /** The signed-in device token; the connection's Codex runs on it. */
  deviceToken: string;
  navigate: Navigate;
  /** The Codex runtime is missing or needs a repair: the frame takes the user to the repair. */
  onRuntimeMissing: () => void;
}

const EXAMPLES = ['整理文件', '处理表格', '编写代码', '日常问答'];

function Introduction() {
  return (
    <section aria-label="微信连接功能说明" className="ox-weixin-intro">
      <h2>在微信里发消息，让电脑帮你做事</h2>
      <p>连接后，你可以通过微信远程使用 Codex，操作这台电脑上的文件、完成工作任务，并在微信里查看回复。</p>
      <ul className="ox-weixin-examples">
        {EXAMPLES.map((example) => (
          <li key={example}>{example}</li>
        ))}
      </ul>
      <p className="ox-weixin-note">请保持电脑开机、联网且不休眠。退出 Oxtaven 后连接继续；点击「停止连接」或退出登录后断开。</p>
    </section>
  );
}

/**
 * The 微信连接 page: links a WeChat account by QR code and starts, watches and stops the
 * connection's background worker. Built anew at every visit; leaving stops all its polling.
 */
export function WeixinPage({ usage, deviceToken, navigate, onRuntimeMissing }: WeixinPageProps) {
  const [state, setState] = useState(INITIAL_WEIXIN_STATE);
  const controller = useRef<WeixinPageController | null>(null);
  const runtimeMissing = useRef(onRuntimeMissing);
  runtimeMissing.current = onRuntimeMissing;

  useEffect(() => {
    const page = new WeixinPageController({
      commands: nativeWeixinCommands,
      deviceToken,
      gatewayBaseUrl: gatewayBaseUrl(),
      onRuntimeMissing: () => runtimeMissing.current(),
    });
    controller.current = page;
    setState(INITIAL_WEIXIN_STATE);
    page.subscribe(() => setState(page.state));
    page.open();
    return () => {
      page.dispose();
      if (controller.current === page) controller.current = null;
    };
  }, [deviceToken]);

  const known = state.settings !== null && state.view !== null;
  // A retry of a failed first read keeps its button, marked busy, until the read ends: the focus
  // stays where the user pressed, and then goes on to what the read brings.
  const retrying = state.loading && !known && state.failure === 'load';
  let body;
  if (state.loading && !retrying) {
    body = (
      <p className="ox-weixin-preparing" {...focusLanding}>
        正在准备二维码…
      </p>
    );
  } else if (!known) {
    // The first reads failed: say so and offer another try rather than waiting forever.
    body = (
      // The alert holds the text alone, so that it is announced apart from its button.
      <div className="ox-weixin-load-failed">
        <p role="alert">{FAILURE_TEXTS.load}</p>
        <button type="button" className="ds-button ds-button-primary" {...workingButton(retrying, () => controller.current?.retry(), true)}>
          重试
        </button>
      </div>
    );
  } else {
    body = (
      <ConnectionCard
        state={state}
        onRefreshQr={() => controller.current?.refreshQr()}
        onStart={() => void controller.current?.startConnection()}
        onStop={() => void controller.current?.stopConnection()}
      />
    );
  }

  return (
    <section className="ox-page ox-weixin-page" data-page="weixin">
      <PageHeader
        title="微信连接"
        subtitle="用微信远程使用 Codex，让电脑帮你完成任务"
        remaining={usage.monthlyRemainingCalls}
        onOpenQuota={() => navigate('quota')}
      />
      <Introduction />
      {body}
    </section>
  );
}
