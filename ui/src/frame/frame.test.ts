import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SupportRequest } from '../api';
import { dismissalAfter, lowQuotaToastShown, type ToastInputs } from './lowQuota';
import { SupportPolling, firstUnreadId, lastMessageId, unreadTotal } from './supportPolling';

describe('support polling', () => {
  beforeEach(() => void vi.useFakeTimers({ now: 0 }));
  afterEach(() => void vi.useRealTimers());

  it('loads at once and every 45 s, one load at a time, and keeps the list on failure', async () => {
    const answers: ((value: SupportRequest[]) => void)[] = [];
    const fails: ((e: Error) => void)[] = [];
    const api = {
      getMySupportRequests: vi.fn(
        () =>
          new Promise<SupportRequest[]>((resolve, reject) => {
            answers.push(resolve);
            fails.push(reject);
          }),
      ),
    };
    const lists: SupportRequest[][] = [];
    const failures: unknown[] = [];
    const polling = new SupportPolling({ api, token: 't', onList: (l) => lists.push(l), onFailure: (e) => failures.push(e) });
    polling.start();
    expect(api.getMySupportRequests).toHaveBeenCalledTimes(1);
    // Focus twice while the first load runs: nothing starts beside it, but the answer it brings
    // may predate the focus, so one more load follows it, for both.
    let settled = 0;
    void polling.load().then(() => settled++);
    void polling.load().then(() => settled++);
    expect(api.getMySupportRequests).toHaveBeenCalledTimes(1);
    answers[0]([{ id: 'a', unread_count: 1 }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(api.getMySupportRequests).toHaveBeenCalledTimes(2);
    expect(settled).toBe(0);
    answers[1]([{ id: 'a', unread_count: 0 }]);
    await vi.advanceTimersByTimeAsync(44_999);
    expect(settled).toBe(2);
    expect(api.getMySupportRequests).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(api.getMySupportRequests).toHaveBeenCalledTimes(3);
    fails[2](new Error('offline'));
    await vi.advanceTimersByTimeAsync(0);
    expect(lists).toEqual([[{ id: 'a', unread_count: 1 }], [{ id: 'a', unread_count: 0 }]]);
    expect(failures).toEqual([new Error('offline')]);
    void polling.load();
    expect(api.getMySupportRequests).toHaveBeenCalledTimes(4);
    void polling.load();
    polling.stop();
    answers[3]([]);
    await vi.advanceTimersByTimeAsync(90_000);
    expect(lists).toHaveLength(2);
    expect(api.getMySupportRequests).toHaveBeenCalledTimes(4);
  });

  it('totals the unread counts and finds the first unread request and a last message', () => {
    const list = [{ id: 'a', unread_count: 0 }, { id: 'b', unread_count: 2 }, { id: 'c', unread_count: '3' }, { id: 'd', unread_count: -1 }];
    expect(unreadTotal(list)).toBe(5);
    expect(firstUnreadId(list)).toBe('b');
    expect(firstUnreadId([{ id: 'a', unread_count: 0 }])).toBeUndefined();
    expect(lastMessageId({ id: 'x', messages: [{ id: 'm1' }, { id: 'm2' }] })).toBe('m2');
    expect(lastMessageId({ id: 'x', messages: [] })).toBeUndefined();
    expect(lastMessageId({ id: 'x' })).toBeUndefined();
  });
});

describe('low-quota toast', () => {
  const base: ToastInputs = { reminderOn: true, level: 'low', dismissed: null, page: 'home', homeMode: 'ready' };

  it('shows only when every condition holds', () => {
    expect(lowQuotaToastShown(base)).toBe(true);
    expect(lowQuotaToastShown({ ...base, level: 'empty' })).toBe(true);
    for (const change of [{ reminderOn: false }, { level: 'moderate' as const }, { dismissed: 'low' as const }, { page: 'purchase' as const }, { homeMode: 'compact' as const }])
      expect(lowQuotaToastShown({ ...base, ...change }), JSON.stringify(change)).toBe(false);
  });

  it('shows again at empty after a dismissal at low, and at low after the quota recovered', () => {
    let dismissed = dismissalAfter('low', 'low');
    expect(lowQuotaToastShown({ ...base, dismissed })).toBe(false);
    dismissed = dismissalAfter('empty', dismissed);
    expect(lowQuotaToastShown({ ...base, level: 'empty', dismissed })).toBe(true);
    dismissed = dismissalAfter('moderate', 'low');
    expect(lowQuotaToastShown({ ...base, dismissed: dismissalAfter('low', dismissed) })).toBe(true);
  });
});
