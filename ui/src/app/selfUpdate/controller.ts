import { errorText } from '../../native';
import type { UpdateAdapter } from './adapter';

export type SelfUpdateState =
  | { status: 'idle'; currentVersion?: string }
  | { status: 'checking'; currentVersion?: string }
  | { status: 'current'; currentVersion: string }
  | { status: 'available'; currentVersion: string; version: string; notes: string }
  | { status: 'downloading'; version: string; percent: number | null }
  | { status: 'installing'; version: string }
  | { status: 'restarting'; version: string }
  | { status: 'error'; message: string; version?: string; currentVersion?: string };

export type CheckKind = 'silent' | 'manual';

export const CHECK_PERIOD_MS = 6 * 60 * 60 * 1000;

export const CHECK_FAILED = '暂时无法检查更新，请稍后重试';
export const RECHECK_FAILED = '暂时无法获取新版本，请稍后重试';
export const CHATGPT_BUSY = 'ChatGPT 正在下载或安装，完成后再更新 Oxtaven';
export const UPDATE_FAILED = '当前版本仍可继续使用，请重新更新';

/** The self-update as the application root holds it: state, actions and the check schedule. */
export interface SelfUpdate {
  state(): SelfUpdateState;
  subscribe(listener: () => void): () => void;
  check(kind: CheckKind): Promise<void>;
  install(): Promise<void>;
  defer(): void;
  /** Starts the schedule: a silent check now, every 6 hours, and on focus after 6 hours. */
  start(): () => void;
}

export interface SelfUpdateOptions {
  adapter: UpdateAdapter;
  now?: () => number;
  /** Registers a window-focus handler; returns its removal. */
  onFocus?: (handler: () => void) => () => void;
}

const busy = (s: SelfUpdateState) => s.status === 'downloading' || s.status === 'installing' || s.status === 'restarting';

const knownCurrentVersion = (s: SelfUpdateState): string | undefined =>
  'currentVersion' in s ? s.currentVersion : undefined;

const windowFocus = (handler: () => void) => {
  window.addEventListener('focus', handler);
  return () => window.removeEventListener('focus', handler);
};

export function createSelfUpdate({ adapter, now = Date.now, onFocus = windowFocus }: SelfUpdateOptions): SelfUpdate {
  let state: SelfUpdateState = { status: 'idle' };
  let inFlight: Promise<void> | null = null;
  let lastCompletedAt = 0;
  let deferred: string | null = null;
  const listeners = new Set<() => void>();

  const set = (next: SelfUpdateState) => {
    state = next;
    listeners.forEach((l) => l());
  };

  const currentOrIdle = async (status: 'current' | 'idle', version?: string) => {
    const v = version ?? (await adapter.currentVersion().catch(() => undefined));
    set(v ? { status, currentVersion: v } : { status: 'idle' });
  };

  const runCheck = async (kind: CheckKind) => {
    if (kind === 'manual') set({ status: 'checking', currentVersion: knownCurrentVersion(state) });
    let found;
    try {
      found = await adapter.check();
    } catch {
      if (kind === 'manual') set({ status: 'error', message: CHECK_FAILED, currentVersion: knownCurrentVersion(state) });
      return;
    }
    lastCompletedAt = now();
    // A manual check offers the deferred version again: "up to date" would be untrue.
    if (found && (found.version !== deferred || kind === 'manual')) {
      set({ status: 'available', currentVersion: found.currentVersion, version: found.version, notes: found.notes });
      return;
    }
    const status = kind === 'manual' || state.status === 'current' ? 'current' : 'idle';
    await currentOrIdle(status, found?.currentVersion);
  };

  const check = (kind: CheckKind): Promise<void> => {
    // A second caller shares the running check; its own kind is not applied.
    if (inFlight) return inFlight;
    if (busy(state)) return Promise.resolve();
    inFlight = runCheck(kind).finally(() => {
      inFlight = null;
    });
    return inFlight;
  };

  const install = async () => {
    // A running check replaces the plug-in's handle: let it finish and act on its outcome.
    if (inFlight) await inFlight;
    if (busy(state)) return;
    let version = 'version' in state ? state.version : undefined;
    // The download states carry no current version: kept here, a failure still names it.
    let currentVersion = knownCurrentVersion(state);
    if (state.status === 'error' && version) {
      // The plug-in needs a fresh handle after a failure.
      let found;
      try {
        found = await adapter.check();
      } catch {
        set({ status: 'error', version, message: RECHECK_FAILED, currentVersion });
        return;
      }
      if (!found) return currentOrIdle('current');
      version = found.version;
      currentVersion = found.currentVersion;
    }
    if (!version) return check('manual');

    const v = version;
    set({ status: 'downloading', version: v, percent: null });
    try {
      await adapter.downloadAndInstall((report) => {
        if (report.kind === 'installing') {
          if (state.status !== 'installing') set({ status: 'installing', version: v });
        } else if (state.status !== 'downloading' || state.percent !== report.percent) {
          set({ status: 'downloading', version: v, percent: report.percent });
        }
      });
      set({ status: 'restarting', version: v });
      await adapter.relaunch();
    } catch (reason) {
      const text = errorText(reason);
      set({ status: 'error', version: v, currentVersion, message: text.includes('ChatGPT 正在下载或安装') ? CHATGPT_BUSY : UPDATE_FAILED });
    }
  };

  const defer = () => {
    if (state.status !== 'available' && state.status !== 'error') return;
    if (state.version) deferred = state.version;
    set({ status: 'idle', currentVersion: state.currentVersion });
  };

  // The running version is known without the feed: asked for at once, the version button names it
  // even when the checks fail.
  const learnCurrentVersion = async () => {
    const v = await adapter.currentVersion().catch(() => undefined);
    if (v && (state.status === 'idle' || state.status === 'checking' || state.status === 'error') && !state.currentVersion) {
      set({ ...state, currentVersion: v });
    }
  };

  const start = () => {
    void learnCurrentVersion();
    void check('silent');
    const timer = setInterval(() => void check('silent'), CHECK_PERIOD_MS);
    const stopFocus = onFocus(() => {
      if (now() - lastCompletedAt >= CHECK_PERIOD_MS) void check('silent');
    });
    return () => {
      clearInterval(timer);
      stopFocus();
    };
  };

  return {
    state: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    check,
    install,
    defer,
    start,
  };
}
