import type { AccountState, ApiClient, BillingPackage } from '../api';
import { detectCodexInstallation, type CodexInstallation } from '../native';
import { DEFAULT_ROOT_TIMINGS, type RootTimings } from './timings';

/** What the root receives together with a new session. */
export interface FirstAccountData {
  accountState: AccountState;
  billingPackages: BillingPackage[];
  installation: DetectedInstallation;
}

export type DetectedInstallation = CodexInstallation & { detectionFailed?: boolean };

/** What the home page is told when the app could not be detected at all. */
export const FAILED_DETECTION: DetectedInstallation = {
  installed: false,
  downloadRequired: true,
  currentVersion: null,
  currentBuild: null,
  installPath: null,
  detectionFailed: true,
};

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Detects the ChatGPT app, trying again while it is not found (the app may be mid-copy). Never
 * fails: a failing last try gives FAILED_DETECTION.
 */
export async function detectInstallation(
  detect: () => Promise<CodexInstallation> = detectCodexInstallation,
  timings: Pick<RootTimings, 'detectionRetryMs' | 'detectionTries'> = DEFAULT_ROOT_TIMINGS,
): Promise<DetectedInstallation> {
  for (let attempt = 1; ; attempt += 1) {
    const last = attempt >= timings.detectionTries;
    try {
      const answer = await detect();
      if (answer.installed || last) return answer;
    } catch {
      if (last) return { ...FAILED_DETECTION };
    }
    await pause(timings.detectionRetryMs);
  }
}

/** Loads the account state and the packages with `token` and waits for `installation` too. */
export async function loadFirstAccountData(
  api: Pick<ApiClient, 'getState' | 'getBillingPackages'>,
  token: string,
  installation: Promise<DetectedInstallation>,
): Promise<FirstAccountData> {
  const [accountState, billingPackages, detected] = await Promise.all([
    api.getState(token),
    api.getBillingPackages(token),
    installation,
  ]);
  return { accountState, billingPackages, installation: detected };
}
