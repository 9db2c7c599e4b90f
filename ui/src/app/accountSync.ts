import type { AccountState, ApiClient } from '../api';
import type { DeviceSession } from '../native';
import { DEFAULT_ROOT_TIMINGS, type RootTimings } from './timings';

export interface AccountSyncOptions {
  api: Pick<ApiClient, 'getState' | 'subscribeToStateEvents'>;
  session: DeviceSession;
  /** A successful refresh's state. */
  onState: (state: AccountState) => void;
  /** Records that the session was used (the session store's touch). */
  touch: (session: DeviceSession) => void;
  timings?: Partial<RootTimings>;
}

/**
 * Keeps the account state fresh while signed in: one refresh at a time, the gateway's state stream
 * with reconnection (1 s, doubling to 30 s), and a periodic refresh every 30 minutes while the
 * stream is up, every 5 while it is down. Failures are never shown; the next tick tries again.
 */
export class AccountSync {
  private readonly timings: RootTimings;
  private refreshing = false;
  private refreshAgain = false;
  private stopped = false;
  private controller: AbortController | undefined;
  private periodic: ReturnType<typeof setInterval> | undefined;
  private reconnect: ReturnType<typeof setTimeout> | undefined;
  private reconnectDelay: number;

  constructor(private readonly options: AccountSyncOptions) {
    this.timings = { ...DEFAULT_ROOT_TIMINGS, ...options.timings };
    this.reconnectDelay = this.timings.reconnectFirstMs;
  }

  start(): void {
    this.refresh();
    this.subscribe();
  }

  /**
   * A refresh asked for while another runs is held and run once after it: the running one may
   * have read the state before the change that asked, so dropping the ask would lose that change.
   */
  refresh(): void {
    if (this.stopped) return;
    if (this.refreshing) {
      this.refreshAgain = true;
      return;
    }
    this.refreshing = true;
    this.refreshAgain = false;
    const { api, session, onState, touch } = this.options;
    api
      .getState(session.deviceToken)
      .then((state) => {
        if (this.stopped) return;
        onState(state);
        touch(session);
      })
      .catch(() => undefined)
      .finally(() => {
        this.refreshing = false;
        if (this.refreshAgain) this.refresh();
      });
  }

  subscribe(): void {
    if (this.stopped) return;
    this.controller?.abort();
    clearTimeout(this.reconnect);
    this.reconnect = undefined;
    const controller = new AbortController();
    this.controller = controller;
    this.setPeriodic(this.timings.refreshWhileStreamingMs);
    const onEvent = () => {
      this.reconnectDelay = this.timings.reconnectFirstMs;
      this.refresh();
    };
    this.options.api.subscribeToStateEvents(this.options.session.deviceToken, onEvent, controller.signal).catch(() => {
      if (controller.signal.aborted || this.stopped) return;
      this.setPeriodic(this.timings.refreshWhileDisconnectedMs);
      const delay = this.reconnectDelay;
      this.reconnectDelay = Math.min(delay * 2, this.timings.reconnectMaxMs);
      this.reconnect = setTimeout(() => this.subscribe(), delay);
    });
  }

  /** The window got the focus. */
  focused(): void {
    this.refresh();
  }

  /** The document became visible again. */
  visible(): void {
    this.refresh();
    this.subscribe();
  }

  stop(): void {
    this.stopped = true;
    this.controller?.abort();
    clearInterval(this.periodic);
    clearTimeout(this.reconnect);
  }

  private setPeriodic(ms: number): void {
    clearInterval(this.periodic);
    this.periodic = setInterval(() => this.refresh(), ms);
  }
}
