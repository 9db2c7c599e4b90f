import { InstallingView, UpdatingView } from './ProgressViews';
import { ReadyView } from './ReadyView';
import { ConfigFailedView, FailedView, UpdateAvailableView, WelcomeView } from './StateViews';
import type { HomePageProps } from './types';

/** The home page: one view for each state of the ChatGPT app. */
export function HomePage(props: HomePageProps) {
  switch (props.homeState) {
    case 'not-installed':
      return <WelcomeView onInstall={props.onInstall} />;
    case 'installing':
      return <InstallingView progress={props.installProgress} />;
    case 'install-failed':
      return (
        <FailedView
          key="install"
          kind="install"
          diagnostic={props.installationError}
          onRetry={props.onInstall}
          onDismiss={props.onDismissInstall}
          onSubmitSupport={props.onSubmitSupport}
        />
      );
    case 'config-failed':
      return <ConfigFailedView {...props} />;
    case 'update-available':
      return <UpdateAvailableView {...props} />;
    case 'updating':
      return <UpdatingView phase={props.updateProgressPhase} download={props.updateDownload} />;
    case 'update-failed':
      return (
        <FailedView
          key="update"
          kind="update"
          diagnostic={props.installationError}
          onRetry={props.onRetryUpdate}
          onDismiss={props.onDismissUpdate}
          onSubmitSupport={props.onSubmitSupport}
        />
      );
    case 'ready':
      return <ReadyView {...props} />;
  }
}
