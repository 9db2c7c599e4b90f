import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createUpdateAdapter, type AdapterNative } from './adapter';
import { CHECK_PERIOD_MS, createSelfUpdate } from './controller';
import type { UpdateDownloadEvent, UpdateFound } from '../../native';

/** A scripted updater plug-in and task guard. */
function fakeNative() {
  const calls: string[] = [];
  let offer: UpdateFound | null = null;
  let checkFails = false;
  let guardRefuses = false;
  let events: UpdateDownloadEvent[] = [];
  let installFails = false;
  let nextRid = 1;
  const native: AdapterNative = {
    check: vi.fn(async () => {
      calls.push('check');
      if (checkFails) throw 'network down';
      return offer ? { ...offer, rid: nextRid++ } : null;
    }),
    downloadAndInstall: vi.fn(async (_rid: number, onEvent: (e: UpdateDownloadEvent) => void) => {
      calls.push('download');
      for (const e of events) onEvent(e);
      if (installFails) throw '更新文件的签名校验失败';
      return null;
    }),
    setSelfUpdateActive: vi.fn(async (active: boolean) => {
      calls.push(`active:${active}`);
      if (active && guardRefuses) throw 'ChatGPT 正在下载或安装，请完成后再更新 Oxtaven';
      return null;
    }),
    prepareAppRelaunch: vi.fn(async () => calls.push('prepare')),
    restart: vi.fn(async () => calls.push('restart')),
    version: vi.fn(async () => '0.1.24'),
  };
  return {
    native,
    calls,
    offer: (version: string | null, notes = '修复问题') => {
      offer = version ? { rid: 0, currentVersion: '0.1.24', version, notes, date: null } : null;
    },
    failChecks: (v: boolean) => (checkFails = v),
    refuseGuard: (v: boolean) => (guardRefuses = v),
    script: (e: UpdateDownloadEvent[], fails = false) => {
      events = e;
      installFails = fails;
    },
  };
}

let focusHandler: () => void = () => {};
let stop: () => void = () => {};

function setup() {
  const fake = fakeNative();
  const selfUpdate = createSelfUpdate({
    adapter: createUpdateAdapter(fake.native),
    onFocus: (h) => {
      focusHandler = h;
      return () => {};
    },
  });
  return { fake, selfUpdate };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-01T00:00:00Z'));
});
afterEach(() => {
  stop();
  vi.useRealTimers();
});

describe('self-update schedule', () => {
  it('checks silently at once, every 6 hours, and on focus only 6 hours after the last completed check', async () => {
    const { fake, selfUpdate } = setup();
    stop = selfUpdate.start();
    await settle();
    expect(fake.calls).toEqual(['check']);
    // Nothing new found silently: never "up to date".
    expect(selfUpdate.state()).toEqual({ status: 'idle', currentVersion: '0.1.24' });

    focusHandler();
    await settle();
    expect(fake.calls).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(CHECK_PERIOD_MS);
    expect(fake.calls).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(CHECK_PERIOD_MS - 1);
    focusHandler();
    await settle();
    expect(fake.calls).toHaveLength(2);
  });

  it('checks on every focus while no check has completed', async () => {
    const { fake, selfUpdate } = setup();
    fake.failChecks(true);
    stop = selfUpdate.start();
    await settle();
    focusHandler();
    await settle();
    focusHandler();
    await settle();
    expect(fake.calls).toEqual(['check', 'check', 'check']);
    // Silent failures change nothing; the running version is known all the same.
    expect(selfUpdate.state()).toEqual({ status: 'idle', currentVersion: '0.1.24' });
  });
});

describe('self-update checks', () => {
  it('joins a running check and keeps "up to date" through later silent checks', async () => {
    const { fake, selfUpdate } = setup();
    const manual = selfUpdate.check('manual');
    expect(selfUpdate.state().status).toBe('checking');
    const silent = selfUpdate.check('silent');
    await Promise.all([manual, silent]);
    expect(fake.calls).toEqual(['check']);
    expect(selfUpdate.state()).toEqual({ status: 'current', currentVersion: '0.1.24' });
    await selfUpdate.check('silent');
    expect(selfUpdate.state()).toEqual({ status: 'current', currentVersion: '0.1.24' });
  });

  it('reports a failed manual check and offers a newer version with trimmed notes', async () => {
    const { fake, selfUpdate } = setup();
    await selfUpdate.check('silent');
    fake.failChecks(true);
    await selfUpdate.check('manual');
    expect(selfUpdate.state()).toEqual({ status: 'error', message: '暂时无法检查更新，请稍后重试', currentVersion: '0.1.24' });
    fake.failChecks(false);
    fake.offer('0.1.25', '\n  第一行  \n第二行');
    await selfUpdate.check('silent');
    expect(selfUpdate.state()).toEqual({
      status: 'available',
      currentVersion: '0.1.24',
      version: '0.1.25',
      notes: '第一行',
    });
  });

  it('stays quiet about a deferred version on silent checks but offers the next one, and again on a manual check', async () => {
    const { fake, selfUpdate } = setup();
    fake.offer('0.1.25');
    await selfUpdate.check('silent');
    selfUpdate.defer();
    expect(selfUpdate.state()).toEqual({ status: 'idle', currentVersion: '0.1.24' });
    await selfUpdate.check('silent');
    expect(selfUpdate.state().status).toBe('idle');
    await selfUpdate.check('manual');
    expect(selfUpdate.state()).toMatchObject({ status: 'available', version: '0.1.25' });
    selfUpdate.defer();
    fake.offer('0.1.26');
    await selfUpdate.check('silent');
    expect(selfUpdate.state()).toMatchObject({ status: 'available', version: '0.1.26' });
  });
});

describe('self-update install', () => {
  it('follows the download to the relaunch', async () => {
    const { fake, selfUpdate } = setup();
    fake.offer('0.1.25');
    await selfUpdate.check('silent');
    const seen: unknown[] = [];
    selfUpdate.subscribe(() => seen.push(selfUpdate.state()));
    fake.script([
      { event: 'Started', data: { contentLength: 200 } },
      { event: 'Progress', data: { chunkLength: 50 } },
      { event: 'Progress', data: { chunkLength: 151 } },
      { event: 'Finished' },
    ]);
    await selfUpdate.install();
    expect(seen).toEqual([
      { status: 'downloading', version: '0.1.25', percent: null },
      { status: 'downloading', version: '0.1.25', percent: 0 },
      { status: 'downloading', version: '0.1.25', percent: 25 },
      { status: 'downloading', version: '0.1.25', percent: 100 },
      { status: 'installing', version: '0.1.25' },
      { status: 'restarting', version: '0.1.25' },
    ]);
    expect(fake.calls).toEqual(['check', 'active:true', 'download', 'prepare', 'restart']);
  });

  it('keeps the percent unknown without a content length', async () => {
    const { fake, selfUpdate } = setup();
    fake.offer('0.1.25');
    await selfUpdate.check('silent');
    const percents: unknown[] = [];
    selfUpdate.subscribe(() => {
      const s = selfUpdate.state();
      if (s.status === 'downloading') percents.push(s.percent);
    });
    fake.script([
      { event: 'Started', data: { contentLength: null } },
      { event: 'Progress', data: { chunkLength: 50 } },
      { event: 'Finished' },
    ]);
    await selfUpdate.install();
    expect(percents.every((p) => p === null)).toBe(true);
  });

  it('downloads nothing while a ChatGPT operation runs', async () => {
    const { fake, selfUpdate } = setup();
    fake.offer('0.1.25');
    await selfUpdate.check('silent');
    fake.refuseGuard(true);
    await selfUpdate.install();
    expect(selfUpdate.state()).toEqual({
      status: 'error',
      version: '0.1.25',
      currentVersion: '0.1.24',
      message: 'ChatGPT 正在下载或安装，完成后再更新 Oxtaven',
    });
    expect(fake.calls).not.toContain('download');
  });

  it('clears the flag after a failed install and retries with a fresh check', async () => {
    const { fake, selfUpdate } = setup();
    fake.offer('0.1.25');
    await selfUpdate.check('silent');
    fake.script([{ event: 'Started', data: { contentLength: 10 } }], true);
    await selfUpdate.install();
    // The failed state still names the running version, which stays in use.
    const failed = { status: 'error', version: '0.1.25', currentVersion: '0.1.24' };
    expect(selfUpdate.state()).toStrictEqual({ ...failed, message: '当前版本仍可继续使用，请重新更新' });
    expect(fake.calls.slice(-2)).toEqual(['download', 'active:false']);

    // "重新更新": the re-check fails first, then the download fails again, then nothing newer is found.
    fake.failChecks(true);
    await selfUpdate.install();
    expect(selfUpdate.state()).toStrictEqual({ ...failed, message: '暂时无法获取新版本，请稍后重试' });
    // A retried download that fails again keeps naming it.
    fake.failChecks(false);
    await selfUpdate.install();
    expect(selfUpdate.state()).toStrictEqual({ ...failed, message: '当前版本仍可继续使用，请重新更新' });
    fake.offer(null);
    await selfUpdate.install();
    expect(selfUpdate.state()).toEqual({ status: 'current', currentVersion: '0.1.24' });
  });

  it('turns an install without a version into a manual check', async () => {
    const { fake, selfUpdate } = setup();
    await selfUpdate.install();
    expect(fake.calls).toEqual(['check']);
    expect(selfUpdate.state().status).toBe('current');
  });
});

