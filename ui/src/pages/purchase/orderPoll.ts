// The checkout's order polling: one refresh at a time every period (and at once when asked), with
// an optional clock ticker beside it. Once stopped, nothing it started reaches the page any more.
import type { PaymentOrder } from '../../api';

/** Every period of the checkout, so tests can shorten them. */
export interface CheckoutTimings {
  /** Refresh period of the payment and confirming polls. */
  pollMs: number;
  /** The payment view's clock ticker. */
  tickMs: number;
  /** The pause between "confirming" showing and the proof being sent. */
  submitPauseMs: number;
}

export const DEFAULT_CHECKOUT_TIMINGS: CheckoutTimings = { pollMs: 2_500, tickMs: 500, submitPauseMs: 800 };

export interface OrderPollOptions {
  orderId: string;
  refresh: (orderId: string) => Promise<PaymentOrder>;
  /** Takes each refreshed order; the next refresh waits until it has settled. */
  onOrder: (order: PaymentOrder) => void | Promise<void>;
  periodMs: number;
  /** Refresh once right at the start as well. */
  immediate?: boolean;
  /** Called every `tickMs` while the poll runs. */
  onTick?: () => void;
  tickMs?: number;
}

export class OrderPoll {
  private timers: ReturnType<typeof setInterval>[] = [];
  private running = false;
  private live = false;

  constructor(private readonly options: OrderPollOptions) {}

  start(): void {
    const { periodMs, immediate, onTick, tickMs } = this.options;
    this.live = true;
    if (onTick && tickMs) this.timers.push(setInterval(() => this.live && onTick(), tickMs));
    this.timers.push(setInterval(() => void this.refresh(), periodMs));
    if (immediate) void this.refresh();
  }

  stop(): void {
    this.live = false;
    for (const timer of this.timers) clearInterval(timer);
    this.timers = [];
  }

  /** One refresh, unless one is still running; failures are left for the next period. */
  private async refresh(): Promise<void> {
    if (this.running || !this.live) return;
    this.running = true;
    try {
      const order = await this.options.refresh(this.options.orderId);
      if (this.live) await this.options.onOrder(order);
    } catch {
      // the next period tries again
    } finally {
      this.running = false;
    }
  }
}

/** Resolves after `ms`. */
export const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
