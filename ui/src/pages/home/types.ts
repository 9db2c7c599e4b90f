import type { ReactNode } from 'react';
import type { CreditGrant, ReferralInfo, Usage } from '../../api';
import type { Navigate } from '../../frame/pages';

/** The view the home page draws, chosen by the application root from the ChatGPT app's state. */
export type HomeState =
  | 'not-installed'
  | 'installing'
  | 'install-failed'
  | 'config-failed'
  | 'update-available'
  | 'updating'
  | 'update-failed'
  | 'ready';

/** The install progress on screen; `percent` is a whole number 0..100, or null when unknown. */
export interface InstallProgress {
  requestId: string;
  phase: string;
  downloadedBytes: number;
  totalBytes: number | null;
  percent: number | null;
}

/** The update's download record; null until the first download event. */
export interface UpdateDownload {
  downloadedBytes: number;
  totalBytes: number | null;
  resumedBytes: number | null;
}

export type UpdateCheckState = 'idle' | 'checking' | 'current';

/** What the failure panel's report form sends. */
export interface SupportReport {
  kind: 'install' | 'update';
  description: string;
  contact: string;
}

/**
 * Everything the home page receives from the frame. The page only draws it and calls the actions;
 * the state and the actions live in the application root.
 */
export interface HomePageProps {
  homeState: HomeState;
  installProgress: InstallProgress | null;
  updateProgressPhase: string;
  updateDownload: UpdateDownload | null;
  usage: Usage;
  creditGrants: CreditGrant[];
  referralInfo: ReferralInfo;
  currentCodexVersion: string | null;
  latestCodexVersion: string | null;
  /** The open error, else the configuration error; empty when neither. */
  configurationError: string;
  /** The diagnostic of a failed update or install; empty when none. */
  installationError: string;
  updateCheckState: UpdateCheckState;
  isOpeningChatGPT: boolean;
  /** The Codex account line, its switch popover and the offline notice, drawn by the account choice. */
  accountLine?: ReactNode;
  navigate: Navigate;
  onOpenChatGPT: () => void;
  onInstall: () => void;
  onRetryConfiguration: () => void;
  onDismissInstall: () => void;
  onCheckUpdate: () => void;
  onUpdate: () => void;
  onRetryUpdate: () => void;
  onDismissUpdate: () => void;
  /** Sends a failure report; rejects when it could not be sent. */
  onSubmitSupport: (report: SupportReport) => Promise<unknown>;
}
