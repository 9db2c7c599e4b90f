import { staggerStyle } from '../../shared';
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

export function InstallFailedView(props: Pick<HomePageProps, 'installationError' | 'onInstall' | 'onDismissInstall' | 'onSubmitSupport'>) {
  return (
    <StatePage
      name="install-failed"
      heading="ChatGPT 安装没有完成"
      hero={
        <>
          <BrandFlower dimmed />
          <StatusChip tone="warn">安装被中断了</StatusChip>
          <button type="button" className={primary} style={staggerStyle(2)} onClick={() => props.onInstall()}>
            重新安装 ChatGPT
          </button>
        </>
      }
      panel={<FailurePanel kind="install" diagnostic={props.installationError} onDismiss={props.onDismissInstall} onSubmitSupport={props.onSubmitSupport} />}
    />
  );
}

export function UpdateFailedView(props: Pick<HomePageProps, 'installationError' | 'onRetryUpdate' | 'onDismissUpdate' | 'onSubmitSupport'>) {
  return (
    <StatePage
      name="update-failed"
      heading="ChatGPT 更新没有完成"
      hero={
        <>
          <BrandFlower dimmed />
          <StatusChip tone="warn">更新被中断了</StatusChip>
          <button type="button" className={primary} style={staggerStyle(2)} onClick={() => props.onRetryUpdate()}>
            重新更新 ChatGPT
          </button>
        </>
      }
      panel={<FailurePanel kind="update" diagnostic={props.installationError} onDismiss={props.onDismissUpdate} onSubmitSupport={props.onSubmitSupport} />}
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
          <h2>发现新版本</h2>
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
