import {
  classifyWeixinRuntimeError,
  type PublicWeixinSettings,
  type WeixinConnectStatus,
  type WeixinQrPayload,
  type WeixinRuntimeStatus,
} from '../../native';
import {
  FAILURE_TEXTS,
  failureStillTrue,
  isActiveState,
  mayStartOrRescan,
  qrPending,
  viewAfterLoad,
  type WeixinFailure,
  type WeixinView,
} from './rules';

/** The `weixin_connect_` commands the page drives; each rejects with the command's failure. */
export interface WeixinCommands {
  settings(): Promise<PublicWeixinSettings>;
  saveSettings(input: { codexApiKey: string; codexGatewayBaseUrl: string }): Promise<PublicWeixinSettings>;
  status(): Promise<WeixinConnectStatus>;
  start(): Promise<WeixinConnectStatus>;
  stop(): Promise<WeixinConnectStatus>;
  qrStart(baseUrl: string, routeTag: string): Promise<WeixinQrPayload>;
  qrStatus(): Promise<WeixinQrPayload>;
  runtimeStatus(): Promise<WeixinRuntimeStatus>;
}

/** The page's poll periods, so tests can shorten them. */
export interface WeixinPageTimings {
  statusPollMs: number;
  /** Status poll period while the page waits for a stop to finish. */
  stoppingPollMs: number;
  /** Pause after a stored QR payload, and after each QR state answer, before asking again. */
  qrPollMs: number;
}

export const DEFAULT_WEIXIN_TIMINGS: WeixinPageTimings = { statusPollMs: 2000, stoppingPollMs: 250, qrPollMs: 2000 };

export interface WeixinPageState {
  /** True until the first load (or a retry of it) has finished. */
  loading: boolean;
  settings: PublicWeixinSettings | null;
  status: WeixinConnectStatus | null;
  qr: WeixinQrPayload | null;
  view: WeixinView | null;
  /** A stop was asked for and the page waits for the worker to report `stopped`. */
  stopping: boolean;
  qrError: string;
  /** Raised by every refresh; each value asks for a new QR code. */
  qrRefresh: number;
  /** The current QR login's confirmation has been acted on. */
  confirmedHandled: boolean;
  /** One line of feedback; empty for none. */
  notice: string;
  /** The step whose failure the notice reports; null when it reports none. */
  failure: WeixinFailure | null;
  /** The failure asks the user to stop the running connection first, so the view offers a stop. */
  stopAsked: boolean;
  /** The reason of the refused start that asked for the stop; empty when none was asked for. */
  stopReason: string;
}

export const INITIAL_WEIXIN_STATE: WeixinPageState = {
  loading: true,
  settings: null,
  status: null,
  qr: null,
  view: null,
  stopping: false,
  qrError: '',
  qrRefresh: 0,
  confirmedHandled: false,
  notice: '',
  failure: null,
  stopAsked: false,
  stopReason: '',
};

export interface WeixinPageDeps {
  commands: WeixinCommands;
  /** The signed-in device token, handed to the connection at every load. */
  deviceToken: string;
  gatewayBaseUrl: string;
  /** The frame's action for a missing or broken Codex runtime (it leaves this page). */
  onRuntimeMissing: () => void;
  timings?: WeixinPageTimings;
}

/** The connection status before any worker has reported. */
export const DEFAULT_WEIXIN_STATUS: WeixinConnectStatus = {
  state: 'stopped',
  message: '微信连接未启动。',
  canStart: true,
  accountId: '',
  hasToken: false,
  lastPeerId: null,
  lastMessageAtMs: null,
  processedMessages: 0,
};

const wantsQr = (s: WeixinPageState) => s.view === 'scan' && s.settings !== null && s.qr === null;

/** The notice of a failed step, in the step's own words. */
const failed = (failure: WeixinFailure): Partial<WeixinPageState> => ({ notice: FAILURE_TEXTS[failure], failure });

/** A refused start whose reason is a connection of another account that must be stopped first. */
const STOP_FIRST_CODES = new Set(['accountMismatch']);

/**
 * The WeChat page's state and every timer it runs, apart from drawing. `open` starts the load and
 * the status poll; `dispose` stops every timer and drops every answer still on its way. Loads, QR
 * logins and status poll periods each carry a generation, so an answer that belongs to one that
 * has since been replaced changes nothing.
 */
export class WeixinPageController {
  private current: WeixinPageState = INITIAL_WEIXIN_STATE;
  private readonly listeners = new Set<() => void>();
  private readonly timings: WeixinPageTimings;
  private alive = true;
  private loadGeneration = 0;
  private qrGeneration = 0;
  private qrTimer: ReturnType<typeof setTimeout> | undefined;
  private statusGeneration = 0;
  private statusTimer: ReturnType<typeof setInterval> | undefined;
  private statusReading = false;
  private starting = false;

  constructor(private readonly deps: WeixinPageDeps) {
    this.timings = deps.timings ?? DEFAULT_WEIXIN_TIMINGS;
  }

  get state(): WeixinPageState {
    return this.current;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  open(): void {
    this.restartStatusPoll();
    void this.load();
  }

  dispose(): void {
    this.alive = false;
    clearTimeout(this.qrTimer);
    clearInterval(this.statusTimer);
    this.listeners.clear();
  }

  /** Runs the load again after its first reads failed. */
  retry(): void {
    if (this.alive && !this.current.loading) void this.load();
  }

  /** "刷新二维码" and "重新扫码": drops the QR login and asks for a new one. */
  refreshQr(): void {
    const s = this.current;
    if (!s.settings || !mayStartOrRescan(s)) return;
    this.update({ confirmedHandled: false, view: 'scan', qr: null, qrError: '', qrRefresh: s.qrRefresh + 1, notice: '正在生成二维码…' });
  }

  /** "开始连接". */
  async startConnection(): Promise<void> {
    if (this.starting || !mayStartOrRescan(this.current)) return;
    this.starting = true;
    const live = () => this.alive;
    try {
      if (!(await this.runtimeReady(live))) return;
      const status = await this.deps.commands.start();
      if (live()) this.update({ status, view: 'connected', notice: '微信连接正在启动' });
    } catch (error) {
      if (live() && !this.runtimeErrorHandled(error)) this.update(failed('start'));
    } finally {
      this.starting = false;
    }
  }

  /**
   * "停止连接": shows the stop at once, then takes the worker's answer. A stop that fails leaves the
   * worker as it was, so the page goes back to the view and status it showed before, with the
   * stop offered again, and says that the stop failed.
   */
  async stopConnection(): Promise<void> {
    const { status: before, view, stopAsked, stopReason } = this.current;
    const shown = before ?? DEFAULT_WEIXIN_STATUS;
    this.update({
      view: 'stopped',
      stopping: true,
      status: { ...shown, state: 'stopping', message: '正在停止微信连接，请稍候…', canStart: false },
      notice: '正在停止微信连接…',
    });
    try {
      const status = await this.deps.commands.stop();
      if (!this.alive) return;
      if (status.state === 'stopped') this.update({ status, stopping: false, notice: '微信连接已停止' });
      else this.update({ status });
    } catch {
      // A stop that a refused start asked for keeps the refusal's reason beside its own failure.
      if (this.alive) this.update({ stopping: false, status: before, view: view ?? 'stopped', ...failed('stop'), stopAsked, stopReason });
    }
  }

  private async load(): Promise<void> {
    const generation = ++this.loadGeneration;
    const live = () => this.alive && generation === this.loadGeneration;
    const { commands } = this.deps;
    this.update({ loading: true });
    let resuming = false;
    try {
      const [first, firstStatus] = await Promise.all([commands.settings(), commands.status()]);
      if (!live()) return;
      this.update({ status: firstStatus });
      const settings = await commands.saveSettings({ codexApiKey: this.deps.deviceToken, codexGatewayBaseUrl: this.deps.gatewayBaseUrl });
      if (!live()) return;
      const status = await commands.status();
      if (!live()) return;
      const stopping = status.state === 'stopping';
      this.update({
        settings,
        status,
        view: viewAfterLoad(status.state, first.hasToken),
        ...(stopping ? { stopping: true, notice: status.message || '正在停止微信连接…' } : {}),
      });
      // A linked connection that should run but does not is resumed on its own.
      if (status.state === 'stopped' && first.enabled && first.hasToken) {
        resuming = true;
        if (!(await this.runtimeReady(live))) return;
        const started = await commands.start();
        if (live()) this.update({ status: started, view: 'connected', notice: '微信连接正在恢复' });
      }
    } catch (error) {
      if (live() && !this.runtimeErrorHandled(error)) this.update(failed(resuming ? 'start' : 'load'));
    } finally {
      if (live()) this.update({ loading: false });
    }
  }

  /** Asks whether the Codex runtime can run the worker; when not, hands over to the frame. */
  private async runtimeReady(live: () => boolean): Promise<boolean> {
    const runtime = await this.deps.commands.runtimeStatus();
    if (runtime.ready) return true;
    if (live()) this.deps.onRuntimeMissing();
    return false;
  }

  /** Handles a start's or a load's runtime failure; false when the failure is none of those. */
  private runtimeErrorHandled(error: unknown): boolean {
    const runtime = classifyWeixinRuntimeError(error);
    if (!runtime) return false;
    if (runtime.kind === 'repair') this.deps.onRuntimeMissing();
    // A cancelled start is a stop the user asked for; any other runtime error is a failed start.
    else if (runtime.code === 'cancelled') this.update({ view: 'stopped', notice: '微信连接已停止' });
    else {
      const stopAsked = STOP_FIRST_CODES.has(runtime.code);
      this.update({ view: 'stopped', notice: runtime.message, failure: 'start', stopAsked, stopReason: stopAsked ? runtime.message : '' });
    }
    return true;
  }

  private startQr(): void {
    const settings = this.current.settings;
    if (!settings) return;
    const generation = ++this.qrGeneration;
    clearTimeout(this.qrTimer);
    this.update({ qrError: '' });
    this.deps.commands.qrStart(settings.baseUrl, settings.routeTag).then(
      (qr) => {
        if (!this.qrLive(generation)) return;
        this.update({ qr, notice: '请使用手机微信确认登录' });
        this.scheduleQrPoll(generation);
      },
      () => {
        if (!this.qrLive(generation)) return;
        const notice = failed('qr');
        this.update({ qrError: notice.notice, ...notice });
      },
    );
  }

  private qrLive(generation: number): boolean {
    return this.alive && generation === this.qrGeneration && this.current.view === 'scan';
  }

  private scheduleQrPoll(generation: number): void {
    clearTimeout(this.qrTimer);
    if (!this.qrLive(generation) || !qrPending(this.current.qr)) return;
    this.qrTimer = setTimeout(() => void this.pollQr(generation), this.timings.qrPollMs);
  }

  private async pollQr(generation: number): Promise<void> {
    let qr: WeixinQrPayload;
    try {
      qr = await this.deps.commands.qrStatus();
    } catch {
      this.scheduleQrPoll(generation);
      return;
    }
    if (!this.qrLive(generation)) return;
    if (qr.status === 'confirmed') return this.confirmed(generation, qr);
    if (qr.status === 'expired') return this.update({ qr, notice: '二维码已过期，请刷新后重新扫码' });
    this.update({ qr });
    this.scheduleQrPoll(generation);
  }

  /** The user confirmed on the phone: starts the connection, once per QR login. */
  private async confirmed(generation: number, qr: WeixinQrPayload): Promise<void> {
    if (this.current.confirmedHandled) return;
    this.update({ confirmedHandled: true, qr });
    const live = () => this.alive && generation === this.qrGeneration;
    try {
      const settings = await this.deps.commands.settings();
      if (!live()) return;
      this.update({ settings });
      if (!(await this.runtimeReady(live))) return;
      const status = await this.deps.commands.start();
      if (live()) this.update({ status, view: 'connected', notice: '微信已连接，可以开始聊天了' });
    } catch (error) {
      if (live() && !this.runtimeErrorHandled(error)) this.update({ view: 'stopped', ...failed('confirmedStart') });
    }
  }

  private restartStatusPoll(): void {
    clearInterval(this.statusTimer);
    const generation = ++this.statusGeneration;
    this.statusReading = false;
    const period = this.current.stopping ? this.timings.stoppingPollMs : this.timings.statusPollMs;
    this.statusTimer = setInterval(() => void this.pollStatus(generation), period);
  }

  private async pollStatus(generation: number): Promise<void> {
    // A slow answer is waited for rather than piled up behind.
    if (this.statusReading) return;
    this.statusReading = true;
    let status: WeixinConnectStatus;
    try {
      status = await this.deps.commands.status();
    } catch {
      return;
    } finally {
      if (generation === this.statusGeneration) this.statusReading = false;
    }
    if (!this.alive || generation !== this.statusGeneration) return;
    const s = this.current;
    const patch: Partial<WeixinPageState> = { status };
    // A failure stays readable while it still holds; once the status crosses over, it goes.
    const failureHolds = s.failure !== null && failureStillTrue(s.view, status.state);
    if (s.failure !== null && !failureHolds) patch.notice = '';
    // The stop went through after all: the connection is no longer shown as running.
    if (s.failure === 'stop' && !failureHolds && s.view === 'connected') patch.view = 'stopped';
    if (status.state === 'running' && !failureHolds) patch.notice = '';
    if (status.state === 'stopped' && s.stopping) Object.assign(patch, { stopping: false, notice: '微信连接已停止' });
    if ((status.state === 'error' || status.state === 'expired') && s.view === 'connected') patch.view = 'stopped';
    // A worker that is up is never shown as stopped, unless the page waits for it to stop.
    if (isActiveState(status.state) && s.view === 'stopped' && !s.stopping) patch.view = 'connected';
    this.update(patch);
  }

  private update(patch: Partial<WeixinPageState>): void {
    if (!this.alive) return;
    const before = this.current;
    // A notice replaced without a failure of its own no longer reports one.
    const after = { ...before, ...(patch.notice !== undefined ? { failure: null, stopAsked: false, stopReason: '' } : {}), ...patch };
    this.current = after;
    if (after.stopping !== before.stopping || after.view !== before.view) this.restartStatusPoll();
    if (after.view !== 'scan') clearTimeout(this.qrTimer);
    this.listeners.forEach((listener) => listener());
    const qrWanted = wantsQr(after) && (!wantsQr(before) || after.qrRefresh !== before.qrRefresh || after.settings !== before.settings);
    if (qrWanted) this.startQr();
  }
}
