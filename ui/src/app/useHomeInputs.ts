import { useCallback, useMemo } from 'react';
import type { ApiClient } from '../api';
import type { HomeInputs } from '../frame';
import type { DeviceSession } from '../native';
import type { SupportReport } from '../pages/home';
import type { DetectedInstallation } from './firstAccountData';

const idle = () => undefined;

/**
 * The home page's inputs while the ChatGPT app lifecycle is not in the root yet: the view follows
 * the detection made at sign-in, and only the failure report is live. The lifecycle's owner
 * replaces this with its own state and actions.
 */
export function useHomeInputs(api: ApiClient, session: DeviceSession | null, installation: DetectedInstallation | null): HomeInputs {
  const token = session?.deviceToken ?? null;
  const onSubmitSupport = useCallback(
    (report: SupportReport) => (token ? api.submitSupportRequest(token, report) : Promise.reject(new Error('请先登录'))),
    [api, token],
  );
  return useMemo(
    () => ({
      homeState: installation?.installed && !installation.downloadRequired ? 'ready' : 'not-installed',
      installProgress: null,
      updateProgressPhase: 'downloading',
      updateDownload: null,
      currentCodexVersion: installation?.currentVersion ?? null,
      latestCodexVersion: null,
      configurationError: '',
      installationError: '',
      updateCheckState: 'idle',
      isOpeningChatGPT: false,
      onOpenChatGPT: idle,
      onInstall: idle,
      onRetryConfiguration: idle,
      onDismissInstall: idle,
      onCheckUpdate: idle,
      onUpdate: idle,
      onRetryUpdate: idle,
      onDismissUpdate: idle,
      onSubmitSupport,
    }),
    [installation, onSubmitSupport],
  );
}
