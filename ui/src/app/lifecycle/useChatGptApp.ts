import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { gatewayBaseUrl, gatewayHost, type ApiClient } from '../../api';
import type { HomeInputs } from '../../frame';
import type { DeviceSession } from '../../native';
import type { SupportReport } from '../../pages/home';
import type { ChatGptAccountView } from '../../shared/chatGptAccount';
import { AccountChoice, accountView, bridgeAccountChoiceNative, type OwnLoginAction, type PendingQuestion } from '../accountChoice';
import type { DetectedInstallation } from '../firstAccountData';
import { Lifecycle } from './controller';
import { bridgeLifecycleNative } from './native';
import { configurationMessage, diagnostic, homeStateOf } from './record';

/** The ChatGPT app and the Codex account choice as the frame hands them to the pages. */
export interface ChatGptApp {
  home: HomeInputs;
  account: ChatGptAccountView;
  question: PendingQuestion | null;
  weixinResumeCount: number;
  onSwitchAccount: (choice: 'own' | 'oxtaven') => void;
  onManageOwnAccount: (action: OwnLoginAction) => Promise<void>;
  onDismissOffline: () => void;
  onAnswerConflict: (choice: 'own' | 'oxtaven') => void;
  onAnswerOffline: (answer: 'switch' | 'open') => void;
  onWeixinRuntimeMissing: () => void;
}

/**
 * The owners of the ChatGPT app's state and of the account choice, alive for the whole window.
 * They take the detection of each sign-in, start the session's background work when a session
 * begins, and re-read the Codex account status on every window focus.
 */
export function useChatGptApp(
  api: ApiClient,
  session: DeviceSession | null,
  installation: DetectedInstallation | null,
  refreshAccount: () => Promise<void>,
): ChatGptApp {
  const token = session?.deviceToken ?? null;
  const live = useRef({ token, refreshAccount });
  live.current = { token, refreshAccount };

  const { lifecycle, choice } = useMemo(() => {
    let lifecycleRef: Lifecycle | undefined;
    const choice = new AccountChoice({
      native: bridgeAccountChoiceNative,
      context: {
        deviceToken: () => live.current.token,
        gatewayBaseUrl: () => gatewayBaseUrl(),
        gatewayHost: () => gatewayHost(),
        appInstalled: () => lifecycleRef?.installed() ?? false,
        configWritten: () => lifecycleRef?.clearConfigurationError(),
        markReferralConfigured: (t) => api.markReferralConfigured(t),
        refreshAccount: () => live.current.refreshAccount(),
      },
    });
    const lifecycle = new Lifecycle({ native: bridgeLifecycleNative, account: choice, deviceToken: () => live.current.token });
    lifecycleRef = lifecycle;
    return { lifecycle, choice };
  }, [api]);

  const app = useSyncExternalStore(lifecycle.subscribe, lifecycle.snapshot);
  const accountState = useSyncExternalStore(choice.subscribe, choice.snapshot);

  // Before paint, so a missing app shows the installing view from the first signed-in frame.
  useLayoutEffect(() => {
    if (installation) lifecycle.takeDetection(installation);
  }, [installation, lifecycle]);

  const signedIn = token !== null;
  const wasSignedIn = useRef(false);
  useLayoutEffect(() => {
    if (wasSignedIn.current && !signedIn) lifecycle.signedOut();
    wasSignedIn.current = signedIn;
  }, [signedIn, lifecycle]);

  useEffect(() => {
    if (!token) return;
    // The silent check first: an automatic install starting after it makes its answer stale.
    void choice.readStatus();
    void lifecycle.checkUpdate(false);
    lifecycle.startPendingInstall();
    void choice.switchRelayOn();
    const onFocus = () => void choice.readStatus();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [token, choice, lifecycle]);

  const onSubmitSupport = useCallback(
    (report: SupportReport) => (token ? api.submitSupportRequest(token, report) : Promise.reject(new Error('请先登录'))),
    [api, token],
  );

  const account = useMemo(() => accountView(accountState), [accountState]);

  const home = useMemo<HomeInputs>(
    () => ({
      homeState: homeStateOf(app),
      installProgress: app.installProgress,
      updateProgressPhase: app.updatePhase,
      updateDownload: app.updateDownload,
      currentCodexVersion: app.record?.currentVersion ?? null,
      latestCodexVersion: app.record?.latestVersion ?? null,
      configurationError: configurationMessage(app.errors),
      installationError: diagnostic(app.errors),
      updateCheckState: app.updateCheck,
      isOpeningChatGPT: app.opening,
      onOpenChatGPT: () => void lifecycle.open(),
      onInstall: () => void lifecycle.installFromPage(),
      onRetryConfiguration: () => void lifecycle.retryConfiguration(),
      onDismissInstall: () => lifecycle.dismissInstall(),
      onCheckUpdate: () => void lifecycle.checkUpdate(true),
      onUpdate: () => void lifecycle.update(),
      onRetryUpdate: () => void lifecycle.retryUpdate(),
      onDismissUpdate: () => lifecycle.dismissUpdate(),
      onSubmitSupport,
    }),
    [app, lifecycle, onSubmitSupport],
  );

  return useMemo<ChatGptApp>(
    () => ({
      home,
      account,
      question: accountState.question,
      weixinResumeCount: app.weixinResumeCount,
      onSwitchAccount: (next) => choice.switchTo(next),
      onManageOwnAccount: (action) => choice.manageOwn(action),
      onDismissOffline: () => choice.dismissOffline(),
      onAnswerConflict: (answer) => choice.answerConflict(answer),
      onAnswerOffline: (answer) => choice.answerOffline(answer),
      onWeixinRuntimeMissing: () => lifecycle.weixinRuntimeMissing(),
    }),
    [home, account, accountState.question, app.weixinResumeCount, choice, lifecycle],
  );
}
