import { classifyWeixinRuntimeError, errorText, type LocaleRelay, type UnlistenFn } from '../../native';
import type { LifecycleNative } from './native';
import { installProgressFrom, updateProgressFrom } from './progress';
import {
  INITIAL_LIFECYCLE,
  NO_ERRORS,
  newRequestId,
  recordAfterRedetection,
  recordFromDetection,
  recordFromUpdateCheck,
  recordWhenMissing,
  type DetectionResult,
  type LifecycleErrors,
  type LifecycleState,
} from './record';
import { DEFAULT_LIFECYCLE_TIMINGS, type LifecycleTimings } from './timings';

export const INSTALL_FAILED = '一键安装 ChatGPT 失败';
export const INSTALL_REPORTED_FAILURE = 'ChatGPT 安装失败';
export const CONFIG_INCOMPLETE = 'ChatGPT 已安装，但 Oxtaven 配置未完成';
export const UPDATE_FAILED = '更新 ChatGPT 失败';
export const UPDATE_UNCONFIRMED = 'ChatGPT 更新已完成，正在等待安装状态同步，请稍后重试检查。';
export const UPDATE_CHECK_TIMEOUT = '检查更新超时';
export const OPEN_FAILED = '打开 ChatGPT 失败';
export const NOT_OPENED = 'ChatGPT 尚未打开，请重试';
export const CLI_UNAVAILABLE = 'Codex CLI 仍不可用，请重新安装 ChatGPT 后再试。';
export const RUNTIME_INIT_FAILED = 'Codex 运行环境初始化失败';

/** What the lifecycle needs of the Codex account choice. */
export interface LifecycleAccount {
  choice(): 'own' | 'oxtaven';
  configure(): Promise<void>;
  relayDescriptor(): LocaleRelay;
  offlineCheck(): Promise<void>;
}

export interface LifecycleOptions {
  native: LifecycleNative;
  account: LifecycleAccount;
  /** The signed-in device token, or null. */
  deviceToken(): string | null;
  timings?: Partial<LifecycleTimings>;
  now?: () => number;
}

/** The error text rule: an error's own message or a non-empty text, else the action's fallback. */
const failureText = (reason: unknown, fallback: string) => errorText(reason) || fallback;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The ChatGPT app's whole life from the window: detection at sign-in, the automatic install,
 * install and repair, the configuration step after them, the update check and the update, opening
 * the app, and resuming the WeChat connection after a repair. The home page draws its state.
 */
export class Lifecycle {
  private state: LifecycleState = INITIAL_LIFECYCLE;
  private readonly listeners = new Set<() => void>();
  private readonly timings: LifecycleTimings;
  private readonly now: () => number;
  /** Raised when an install starts and when the app is found missing: late update checks are dropped. */
  private generation = 0;
  private installRunning = false;
  private openRunning = false;
  private updateRunning = false;

  constructor(private readonly options: LifecycleOptions) {
    this.timings = { ...DEFAULT_LIFECYCLE_TIMINGS, ...options.timings };
    this.now = options.now ?? Date.now;
  }

  snapshot = (): LifecycleState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  installed(): boolean {
    return this.state.record?.installed === true;
  }

  private set(patch: Partial<LifecycleState>): void {
    this.state = { ...this.state, ...patch };
    this.listeners.forEach((l) => l());
  }

  private setErrors(patch: Partial<LifecycleErrors>): void {
    this.set({ errors: { ...this.state.errors, ...patch } });
  }

  private signedIn(): boolean {
    return Boolean(this.options.deviceToken());
  }

  /**
   * Takes the detection made at sign-in or restore. A missing or broken app shows the installing
   * view at once and marks an automatic install, which `startPendingInstall` starts.
   */
  takeDetection(detected: DetectionResult): void {
    const record = recordFromDetection(detected);
    if (record.installed && !record.downloadRequired) {
      this.set({ record });
      return;
    }
    this.set({
      record,
      installing: true,
      installProgress: { requestId: `install_${this.now()}`, phase: 'preparing', downloadedBytes: 0, totalBytes: null, percent: null },
      pendingAutoInstall: record.installed || record.detectionFailed ? 'repair' : 'normal',
    });
  }

  /** The session is in place: a pending automatic install starts now. */
  startPendingInstall(): void {
    const pending = this.state.pendingAutoInstall;
    if (!pending) return;
    this.set({ pendingAutoInstall: null });
    void this.install(pending === 'repair');
  }

  /** Sign-out forgets the app's state of this session; the update and the resume counter stay. */
  signedOut(): void {
    this.set({
      record: null,
      installing: false,
      pendingAutoInstall: null,
      installProgress: null,
      weixinRuntimeMissing: false,
      errors: NO_ERRORS,
      updateDismissed: false,
    });
  }

  private async redetect(): Promise<void> {
    const detected = await this.options.native.detect();
    this.set({ record: recordAfterRedetection(this.state.record, detected) });
  }

  /** Installs the app (with `repair`, over a broken one), then configures Codex and resumes WeChat. */
  async install(repair = false): Promise<void> {
    if (!this.signedIn() || this.installRunning) return;
    this.installRunning = true;
    this.generation += 1;
    const requestId = newRequestId('install', this.now);
    this.set({ installing: true, installProgress: { requestId, phase: 'preparing', downloadedBytes: 0, totalBytes: null, percent: null } });
    this.setErrors({ install: '', configuration: '' });
    let unlisten: UnlistenFn | undefined;
    try {
      try {
        unlisten = await this.options.native.onInstallProgress((payload) => {
          const progress = installProgressFrom(payload, requestId);
          if (progress && this.installRunning) this.set({ installProgress: progress });
        });
        const result = await this.options.native.install(requestId, repair || this.state.weixinRuntimeMissing);
        if (result?.installed !== true) throw new Error(result?.message || INSTALL_REPORTED_FAILURE);
        const previous = this.state.record;
        this.set({
          record: {
            ...(previous ?? recordWhenMissing(null)),
            installed: true,
            downloadRequired: false,
            detectionFailed: false,
            updateAvailable: false,
            installPath: result.appPath || previous?.installPath || null,
          },
        });
        await this.redetect().catch(() => undefined);
      } catch (reason) {
        this.setErrors({ install: failureText(reason, INSTALL_FAILED) });
        return;
      }
      this.toConfiguring(requestId);
      try {
        await this.options.account.configure();
        await this.resumeWeixin();
      } catch (reason) {
        this.setErrors({ configuration: failureText(reason, CONFIG_INCOMPLETE) });
      }
    } finally {
      unlisten?.();
      this.installRunning = false;
      this.set({ installing: false });
    }
  }

  private toConfiguring(requestId: string): void {
    const p = this.state.installProgress;
    this.set({
      installProgress: {
        requestId,
        phase: 'configuring',
        downloadedBytes: p?.downloadedBytes ?? 0,
        totalBytes: p?.totalBytes ?? null,
        percent: null,
      },
    });
  }

  /** After a repair the WeChat page asked for: the Codex CLI must work, then the connection starts again. */
  private async resumeWeixin(): Promise<void> {
    if (!this.state.weixinRuntimeMissing) return;
    const runtime = await this.options.native.weixinRuntimeStatus();
    if (runtime?.ready !== true) throw new Error(runtime?.message || CLI_UNAVAILABLE);
    try {
      await this.options.native.weixinStart();
    } catch (reason) {
      throw new Error(classifyWeixinRuntimeError(reason)?.message || failureText(reason, RUNTIME_INIT_FAILED));
    }
    this.set({ weixinRuntimeMissing: false, weixinResumeCount: this.state.weixinResumeCount + 1 });
  }

  /** "重新配置": opens again after a failed open, else runs the configuration again. */
  async retryConfiguration(): Promise<void> {
    if (this.state.errors.open) return this.open();
    if (this.installRunning) return;
    this.installRunning = true;
    this.setErrors({ configuration: '' });
    this.toConfiguring(this.state.installProgress?.requestId ?? `configure_${this.now()}`);
    this.set({ installing: true });
    try {
      if (this.signedIn()) await this.options.account.configure();
      await this.redetect().catch(() => undefined);
      await this.resumeWeixin();
    } catch (reason) {
      this.setErrors({ configuration: failureText(reason, CONFIG_INCOMPLETE) });
    } finally {
      this.installRunning = false;
      this.set({ installing: false });
    }
  }

  /** Asks the mirror for a newer app; a manual check shows its outcome, a silent one only its result. */
  async checkUpdate(manual: boolean): Promise<void> {
    const generation = this.generation;
    if (manual) this.set({ updateCheck: 'checking' });
    this.setErrors({ updateCheck: '' });
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      const timeout = new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new Error(UPDATE_CHECK_TIMEOUT)), this.timings.updateCheckTimeoutMs);
      });
      const checked = await Promise.race([this.options.native.checkUpdate(), timeout]);
      if (generation !== this.generation) {
        // An install started or the app went missing meanwhile: this answer is about the past.
        if (manual) this.set({ updateCheck: 'idle' });
        return;
      }
      const record = recordFromUpdateCheck(checked);
      const patch: Partial<LifecycleState> = { record };
      if (manual && record.updateAvailable) patch.updateDismissed = false;
      if (record.installed && !record.updateAvailable) {
        if (manual) patch.updateCheck = 'current';
      } else {
        patch.updateCheck = 'idle';
      }
      this.set(patch);
    } catch (reason) {
      if (!manual) return;
      if (generation === this.generation) this.setErrors({ updateCheck: failureText(reason, UPDATE_CHECK_TIMEOUT) });
      this.set({ updateCheck: 'idle' });
    } finally {
      clearTimeout(timer);
    }
  }

  /** Updates the app to the build the last check offered, then waits until a check confirms it. */
  async update(): Promise<void> {
    const record = this.state.record;
    if (this.updateRunning || !record?.updateAvailable) return;
    const { currentBuild, latestBuild, installPath } = record;
    if (currentBuild === null || latestBuild === null || !installPath) return;
    this.updateRunning = true;
    const requestId = newRequestId('update', this.now);
    this.set({ updatePhase: 'downloading', updateDownload: null, updating: true });
    this.setErrors({ update: '', install: '' });
    let unlisten: UnlistenFn | undefined;
    try {
      unlisten = await this.options.native.onUpdateProgress((payload) => {
        const progress = updateProgressFrom(payload, requestId);
        if (!progress || !this.updateRunning) return;
        this.set(progress.download ? { updatePhase: progress.phase, updateDownload: progress.download } : { updatePhase: progress.phase });
      });
      await this.options.native.update({ requestId, expectedFromBuild: currentBuild, expectedToBuild: latestBuild, expectedPath: installPath });
      if (!(await this.confirmUpdate(latestBuild))) throw new Error(UPDATE_UNCONFIRMED);
      this.setErrors({ install: '', updateCheck: '' });
    } catch (reason) {
      this.setErrors({ update: failureText(reason, UPDATE_FAILED) });
    } finally {
      unlisten?.();
      this.updateRunning = false;
      this.set({ updating: false });
    }
  }

  private async confirmUpdate(latestBuild: number): Promise<boolean> {
    for (let i = 0; i < this.timings.confirmTries; i += 1) {
      try {
        const record = recordFromUpdateCheck(await this.options.native.checkUpdate());
        this.set({ record });
        if (record.installed && !record.updateAvailable && (record.currentBuild ?? 0) >= latestBuild) return true;
      } catch {
        // the mirror or the app is between states; the next try may see it
      }
      await pause(this.timings.confirmPauseMs);
    }
    return false;
  }

  /** Opens the app on the chosen account, configuring Codex first. */
  async open(): Promise<void> {
    if (this.openRunning || this.state.installing || !this.signedIn()) return;
    this.openRunning = true;
    this.set({ opening: true });
    this.setErrors({ open: '' });
    const { native, account } = this.options;
    try {
      const relay = account.relayDescriptor();
      if (!(await native.detect()).installed) {
        this.markMissing();
        return;
      }
      if (account.choice() === 'own') await account.offlineCheck();
      await account.configure();
      if ((await native.open(relay))?.opened !== true) throw new Error(NOT_OPENED);
      this.setErrors({ install: '' });
    } catch (reason) {
      let missing = false;
      try {
        missing = (await native.detect()).installed !== true;
      } catch {
        missing = false;
      }
      if (missing) this.markMissing();
      else this.setErrors({ open: failureText(reason, OPEN_FAILED) });
    } finally {
      this.openRunning = false;
      this.set({ opening: false });
    }
  }

  /** The app is gone: the welcome page shows, and update checks still running are dropped. */
  markMissing(): void {
    this.generation += 1;
    this.set({ record: recordWhenMissing(this.state.record), updateCheck: 'idle' });
    this.setErrors({ install: '', updateCheck: '', configuration: '' });
  }

  dismissInstall(): void {
    this.setErrors({ install: '', updateCheck: '' });
    this.set({ weixinRuntimeMissing: false });
  }

  dismissUpdate(): void {
    this.set({ updateDismissed: true });
    this.setErrors({ update: '', install: '', updateCheck: '' });
  }

  retryUpdate(): Promise<void> {
    this.setErrors({ update: '', install: '', updateCheck: '' });
    const r = this.state.record;
    if (r?.updateAvailable && r.currentBuild !== null && r.latestBuild !== null && r.installPath) return this.update();
    return this.checkUpdate(true);
  }

  /** "一键安装" and "重新安装": a repair while the WeChat page found the Codex runtime missing. */
  installFromPage(): Promise<void> {
    return this.install(this.state.weixinRuntimeMissing);
  }

  /** The WeChat page found the Codex runtime missing: the home page offers the repair. */
  weixinRuntimeMissing(): void {
    this.set({ weixinRuntimeMissing: true });
  }

  clearConfigurationError(): void {
    if (this.state.errors.configuration) this.setErrors({ configuration: '' });
  }
}
