import { focusLanding, staggerStyle } from '../../shared';
import { FailurePanel } from './FailurePanel';
import { BrandFlower, StatePage, StatusChip } from './parts';
import type { HomePageProps } from './types';

const primary = 'ds-button ds-button-primary ds-button--large ds-stagger';

export function WelcomeView({ onInstall }: Pick<HomePageProps, 'onInstall'>) {
  return (
    <StatePage
      name="not-installed"
      hero={
        <>
          <BrandFlower />
          <h1 className="ox-home-title ds-stagger" style={staggerStyle(1)}>欢迎使用 Oxtaven</h1>
          <p className="ox-home-lead ds-stagger" style={staggerStyle(2)}>一键安装，轻松使用 ChatGPT</p>
          <button type="button" className={primary} style={staggerStyle(3)} onClick={() => onInstall()}>
            一键安装 ChatGPT
          </button>
          <p className="ox-home-caption ds-stagger" style={staggerStyle(3)}>下载、安装和设置都会自动完成</p>
        </>
      }
    />
  );
}

const FAILED = {
  install: { name: 'install-failed', heading: 'ChatGPT 安装没有完成', chip: '安装被中断了', retry: '重新安装 ChatGPT' },
  update: { name: 'update-failed', heading: 'ChatGPT 更新没有完成', chip: '更新被中断了', retry: '重新更新 ChatGPT' },
} as const;

/** A failed install or update: the dimmed flower, the retry and the failure panel. */
export function FailedView(props: {
  kind: 'install' | 'update';
  diagnostic: string;
  onRetry: () => void;
  onDismiss: () => void;
  onSubmitSupport: HomePageProps['onSubmitSupport'];
}) {
  const texts = FAILED[props.kind];
  return (
    <StatePage
      name={texts.name}
      heading={texts.heading}
      hero={
        <>
          <BrandFlower dimmed />
          <StatusChip tone="warn">{texts.chip}</StatusChip>
          <button type="button" className={primary} style={staggerStyle(2)} onClick={() => props.onRetry()}>
            {texts.retry}
          </button>
        </>
      }
      panel={<FailurePanel kind={props.kind} diagnostic={props.diagnostic} onDismiss={props.onDismiss} onSubmitSupport={props.onSubmitSupport} />}
    />
  );
}

export function ConfigFailedView({ configurationError, onRetryConfiguration }: Pick<HomePageProps, 'configurationError' | 'onRetryConfiguration'>) {
  return (
    <StatePage
      name="config-failed"
      hero={
        <>
          <BrandFlower />
          <h1 className="ox-home-title ds-stagger" style={staggerStyle(1)}>ChatGPT 已安装</h1>
          <p className="ox-home-lead ds-stagger" style={staggerStyle(2)}>
            {configurationError || 'Oxtaven 配置尚未完成，不需要重新下载安装'}
          </p>
          <button type="button" className={primary} style={staggerStyle(3)} onClick={() => onRetryConfiguration()}>
            重新配置
          </button>
        </>
      }
    />
  );
}

export function UpdateAvailableView(props: Pick<HomePageProps, 'currentCodexVersion' | 'latestCodexVersion' | 'onUpdate' | 'onDismissUpdate'>) {
  return (
    <StatePage
      name="update-available"
      heading="欢迎使用 Oxtaven"
      hero={
        <>
          <BrandFlower />
          <StatusChip tone="accent">有新版本可用</StatusChip>
        </>
      }
      panel={
        <div className="ox-update-prompt">
          <h2 {...focusLanding}>发现新版本</h2>
          <p className="ox-home-lead">更新后可以获得更稳定的体验。</p>
          <dl className="ox-version-list">
            <div>
              <dt>当前版本</dt>
              <dd>{props.currentCodexVersion || '已安装版本'}</dd>
            </div>
            <div>
              <dt>可更新到</dt>
              <dd>{props.latestCodexVersion || '新版本'}</dd>
            </div>
          </dl>
          <div className="ox-update-actions">
            <button type="button" className="ds-button ds-button-primary" onClick={() => props.onUpdate()}>
              一键更新 ChatGPT
            </button>
            <button type="button" className="ds-button" onClick={() => props.onDismissUpdate()}>
              稍后再说
            </button>
          </div>
        </div>
      }
    />
  );
}
