import type { CodexInstallation, CodexUpdateCheck } from '../../native';
import type { HomeState, InstallProgress, UpdateCheckState, UpdateDownload } from '../../pages/home';

/** The installation record: one per window, replaced by each detection, check and install. */
export interface InstallationRecord {
  installed: boolean;
  downloadRequired: boolean;
  detectionFailed: boolean;
  updateAvailable: boolean;
  currentVersion: string | null;
  currentBuild: number | null;
  latestVersion: string | null;
  latestBuild: number | null;
  downloadSize: number | null;
  installPath: string | null;
}

export type DetectionResult = CodexInstallation & { detectionFailed?: boolean };

export interface LifecycleErrors {
  install: string;
  update: string;
  updateCheck: string;
  configuration: string;
  open: string;
}

export const NO_ERRORS: LifecycleErrors = { install: '', update: '', updateCheck: '', configuration: '', open: '' };

export type AutoInstall = 'normal' | 'repair';

/** The ChatGPT app's state as the application root holds it. */
export interface LifecycleState {
  record: InstallationRecord | null;
  installing: boolean;
  updating: boolean;
  opening: boolean;
  updateCheck: UpdateCheckState;
  updateDismissed: boolean;
  errors: LifecycleErrors;
  pendingAutoInstall: AutoInstall | null;
  installProgress: InstallProgress | null;
  updatePhase: string;
  updateDownload: UpdateDownload | null;
  weixinRuntimeMissing: boolean;
  weixinResumeCount: number;
}

export const INITIAL_LIFECYCLE: LifecycleState = {
  record: null,
  installing: false,
  updating: false,
  opening: false,
  updateCheck: 'idle',
  updateDismissed: false,
  errors: NO_ERRORS,
  pendingAutoInstall: null,
  installProgress: null,
  updatePhase: 'downloading',
  updateDownload: null,
  weixinRuntimeMissing: false,
  weixinResumeCount: 0,
};

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const count = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);

/** A detection knows nothing of updates: its update fields are false and null. */
export function recordFromDetection(detected: DetectionResult): InstallationRecord {
  return {
    installed: detected.installed === true,
    downloadRequired: detected.downloadRequired === true,
    detectionFailed: detected.detectionFailed === true,
    updateAvailable: false,
    currentVersion: text(detected.currentVersion),
    currentBuild: count(detected.currentBuild),
    latestVersion: null,
    latestBuild: null,
    downloadSize: null,
    installPath: text(detected.installPath),
  };
}

/** An update check's answer replaces the whole record. */
export function recordFromUpdateCheck(checked: CodexUpdateCheck): InstallationRecord {
  return {
    installed: checked.installed === true,
    downloadRequired: false,
    detectionFailed: false,
    updateAvailable: checked.updateAvailable === true,
    currentVersion: text(checked.currentVersion),
    currentBuild: count(checked.currentBuild),
    latestVersion: text(checked.latestVersion),
    latestBuild: count(checked.latestBuild),
    downloadSize: count(checked.downloadSize),
    installPath: text(checked.installPath),
  };
}

/** A re-detection keeps what a detection cannot know: the update fields of the previous record. */
export function recordAfterRedetection(previous: InstallationRecord | null, detected: CodexInstallation): InstallationRecord {
  const installed = detected.installed === true;
  const currentVersion = installed ? text(detected.currentVersion) : null;
  const currentBuild = installed ? count(detected.currentBuild) : null;
  return {
    installed,
    downloadRequired: detected.downloadRequired === true,
    detectionFailed: false,
    updateAvailable: previous?.updateAvailable ?? false,
    currentVersion,
    currentBuild,
    installPath: installed ? text(detected.installPath) : null,
    latestVersion: previous?.latestVersion ?? currentVersion,
    latestBuild: previous?.latestBuild ?? currentBuild,
    downloadSize: previous?.downloadSize ?? null,
  };
}

/** The app is gone: no update, no current version, build or path; what the mirror offers stays. */
export function recordWhenMissing(previous: InstallationRecord | null): InstallationRecord {
  return {
    installed: false,
    downloadRequired: false,
    detectionFailed: false,
    updateAvailable: false,
    currentVersion: null,
    currentBuild: null,
    installPath: null,
    latestVersion: previous?.latestVersion ?? null,
    latestBuild: previous?.latestBuild ?? null,
    downloadSize: previous?.downloadSize ?? null,
  };
}

/** The home page's view: the first state of the priority list that holds. */
export function homeStateOf(s: LifecycleState): HomeState {
  if (s.installing) return 'installing';
  if (s.updating) return 'updating';
  if (s.errors.configuration || s.errors.open) return 'config-failed';
  if (s.errors.install) return 'install-failed';
  if (s.errors.update || s.errors.updateCheck) return s.record?.installed ? 'update-failed' : 'install-failed';
  if (s.record?.updateAvailable && !s.updateDismissed) return 'update-available';
  if (s.weixinRuntimeMissing) return 'not-installed';
  if (s.record?.installed) return 'ready';
  return 'not-installed';
}

/** The configuration message: the open error, else the configuration error. */
export const configurationMessage = (e: LifecycleErrors) => e.open || e.configuration;

/** The diagnostic of a failure page: the update error, else the install error. */
export const diagnostic = (e: LifecycleErrors) => e.update || e.install;

/** A request id: a random UUID where the webview offers one, else the prefix and the time. */
export function newRequestId(prefix: 'install' | 'update', now: () => number = Date.now): string {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${prefix}_${now()}`;
}
