import { InstallingView, UpdatingView } from './ProgressViews';
import { ReadyView } from './ReadyView';
import { ConfigFailedView, InstallFailedView, UpdateAvailableView, UpdateFailedView, WelcomeView } from './StateViews';
import type { HomePageProps } from './types';

/** The home page: one view for each state of the ChatGPT app. */
export function HomePage(props: HomePageProps) {
  switch (props.homeState) {
    case 'not-installed':
      return <WelcomeView onInstall={props.onInstall} />;
    case 'installing':
      return <InstallingView progress={props.installProgress} />;
    case 'install-failed':
      return <InstallFailedView {...props} />;
    case 'config-failed':
      return <ConfigFailedView {...props} />;
    case 'update-available':
      return <UpdateAvailableView {...props} />;
    case 'updating':
      return <UpdatingView phase={props.updateProgressPhase} download={props.updateDownload} />;
    case 'update-failed':
      return <UpdateFailedView {...props} />;
    case 'ready':
      return <ReadyView {...props} />;
  }
}
