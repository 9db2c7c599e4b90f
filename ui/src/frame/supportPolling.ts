import type { ApiClient, SupportRequest } from '../api';

export interface SupportPollingOptions {
  api: Pick<ApiClient, 'getMySupportRequests'>;
  token: string;
  onList: (list: SupportRequest[]) => void;
  /** Told of a failed load (the list stays as it was). */
  onFailure?: (error: unknown) => void;
  periodMs?: number;
}

export const SUPPORT_POLL_MS = 45_000;

/**
 * Keeps the user's support requests fresh while the signed-in layout exists: a load at once, every
 * 45 seconds and whenever asked (window focus, a read marking). One load at a time; failures keep
 * the old list.
 */
export class SupportPolling {
  private running: Promise<void> | null = null;
  private next: Promise<void> | null = null;
  private stopped = false;
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(private readonly options: SupportPollingOptions) {}

  start(): void {
    void this.load();
    this.timer = setInterval(() => void this.load(), this.options.periodMs ?? SUPPORT_POLL_MS);
  }

  /**
   * Settles once a load that began after this call has ended. A load under way may carry what the
   * gateway answered before the change that prompted this call (a focus after the requests were
   * read elsewhere, a reload after a read marking), so one more follows it, shared by every call
   * made meanwhile.
   */
  load(): Promise<void> {
    if (this.stopped) return Promise.resolve();
    if (this.next) return this.next;
    if (!this.running) return this.begin();
    this.next = this.running.then(() => {
      this.next = null;
      return this.begin();
    });
    return this.next;
  }

  private begin(): Promise<void> {
    if (this.stopped) return Promise.resolve();
    const run = this.options.api
      .getMySupportRequests(this.options.token)
      .then((list) => {
        if (!this.stopped) this.options.onList(list);
      })
      .catch((error: unknown) => {
        if (!this.stopped) this.options.onFailure?.(error);
      })
      .finally(() => {
        if (this.running === run) this.running = null;
      });
    this.running = run;
    return run;
  }

  stop(): void {
    this.stopped = true;
    clearInterval(this.timer);
  }
}

const unreadOf = (request: SupportRequest): number => {
  const n = Number(request.unread_count);
  return Number.isFinite(n) && n > 0 ? n : 0;
};

/** The sum of the requests' unread counts. */
export const unreadTotal = (list: readonly SupportRequest[]) => list.reduce((sum, r) => sum + unreadOf(r), 0);

/** The first request with unread messages, whose thread "我的消息" opens. */
export function firstUnreadId(list: readonly SupportRequest[]): string | undefined {
  const found = list.find((r) => unreadOf(r) > 0);
  return found && typeof found.id === 'string' ? found.id : undefined;
}

/** The id of a request's last message, or undefined when it has none. */
export function lastMessageId(request: SupportRequest): string | undefined {
  const messages = Array.isArray(request.messages) ? request.messages : [];
  const last = messages.at(-1) as { id?: unknown } | undefined;
  return last && (typeof last.id === 'string' || typeof last.id === 'number') ? String(last.id) : undefined;
}
