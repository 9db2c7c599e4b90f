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
 * 45 seconds and whenever asked (window focus). One load at a time; failures keep the old list.
 */
export class SupportPolling {
  private loading = false;
  private stopped = false;
  private timer: ReturnType<typeof setInterval> | undefined;

  constructor(private readonly options: SupportPollingOptions) {}

  start(): void {
    this.load();
    this.timer = setInterval(() => this.load(), this.options.periodMs ?? SUPPORT_POLL_MS);
  }

  load(): Promise<void> {
    if (this.loading || this.stopped) return Promise.resolve();
    this.loading = true;
    return this.options.api
      .getMySupportRequests(this.options.token)
      .then((list) => {
        if (!this.stopped) this.options.onList(list);
      })
      .catch((error: unknown) => {
        if (!this.stopped) this.options.onFailure?.(error);
      })
      .finally(() => {
        this.loading = false;
      });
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
