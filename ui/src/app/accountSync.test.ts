import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountState } from '../api';
import type { DeviceSession } from '../native';
import { AccountSync } from './accountSync';

const session: DeviceSession = { userId: 'u', deviceId: 'd', deviceToken: 'tok', displayToken: '••••', accountEmail: null };
const state = { usage: {} } as AccountState;

/** An api whose subscriptions are held open until the test ends them. */
function fakeApi() {
  const subscriptions: { onEvent: () => void; fail: (e: Error) => void; signal: AbortSignal; at: number }[] = [];
  let stateCalls = 0;
  let answerState: () => Promise<AccountState> = async () => state;
  const api = {
    getState: vi.fn(() => {
      stateCalls += 1;
      return answerState();
    }),
    subscribeToStateEvents: vi.fn(
      (_token: string, onEvent: () => void, signal: AbortSignal) =>
        new Promise<never>((_, reject) => subscriptions.push({ onEvent, fail: reject, signal, at: Date.now() })),
    ),
  };
  return {
    api,
    subscriptions,
    stateCalls: () => stateCalls,
    setState: (fn: () => Promise<AccountState>) => void (answerState = fn),
  };
}

describe('AccountSync', () => {
  beforeEach(() => void vi.useFakeTimers({ now: 0 }));
  afterEach(() => void vi.useRealTimers());

  it('reconnects after 1 s, 2 s, 4 s ... 30 s, and an event resets the delay', async () => {
    const { api, subscriptions } = fakeApi();
    const sync = new AccountSync({ api, session, onState: () => {}, touch: () => {} });
    sync.start();
    subscriptions[0].onEvent();
    subscriptions[0].fail(new Error('状态推送连接已断开'));
    const gaps: number[] = [];
    for (let i = 0; i < 7; i += 1) {
      await vi.advanceTimersByTimeAsync(0);
      const before = subscriptions.length;
      const failedAt = Date.now();
      while (subscriptions.length === before) await vi.advanceTimersByTimeAsync(500);
      gaps.push(subscriptions.at(-1)!.at - failedAt);
      subscriptions.at(-1)!.fail(new Error('gone'));
    }
    expect(gaps).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);

    await vi.advanceTimersByTimeAsync(30_000);
    subscriptions.at(-1)!.onEvent();
    subscriptions.at(-1)!.fail(new Error('gone'));
    const before = subscriptions.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(subscriptions.length).toBe(before + 1);
    sync.stop();
  });

  it('runs one refresh at a time and then one more for the asks made meanwhile, handing each state over', async () => {
    const { api, setState, stateCalls } = fakeApi();
    let release!: () => void;
    const newer = { usage: { monthly_remaining_calls: 50 } } as unknown as AccountState;
    setState(() => new Promise((resolve) => (release = () => resolve(state))));
    const onState = vi.fn();
    const touch = vi.fn();
    const sync = new AccountSync({ api, session, onState, touch });
    sync.start();
    sync.focused();
    sync.focused();
    expect(stateCalls()).toBe(1);
    // The asks made during the first read are answered by one later read, so no change is lost.
    setState(async () => newer);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(stateCalls()).toBe(2);
    expect(onState.mock.calls).toEqual([[state], [newer]]);
    expect(touch).toHaveBeenCalledWith(session);
    setState(async () => Promise.reject(new Error('offline')));
    sync.focused();
    await vi.advanceTimersByTimeAsync(0);
    expect(stateCalls()).toBe(3);
    expect(onState).toHaveBeenCalledTimes(2);
    sync.stop();
  });

  it('refreshes every 30 minutes while streaming and every 5 while disconnected', async () => {
    const { api, subscriptions, stateCalls } = fakeApi();
    const sync = new AccountSync({ api, session, onState: () => {}, touch: () => {}, timings: { reconnectFirstMs: 3_600_000 } });
    sync.start();
    await vi.advanceTimersByTimeAsync(30 * 60_000);
    expect(stateCalls()).toBe(2);
    subscriptions[0].fail(new Error('gone'));
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(stateCalls()).toBe(3);
    sync.stop();
  });

  it('stops everything: the stream is aborted and no timer is left', async () => {
    const { api, subscriptions } = fakeApi();
    const sync = new AccountSync({ api, session, onState: () => {}, touch: () => {} });
    sync.start();
    sync.visible();
    expect(subscriptions[0].signal.aborted).toBe(true);
    sync.stop();
    expect(subscriptions[1].signal.aborted).toBe(true);
    subscriptions[1].fail(new Error('aborted'));
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
