import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CodexInstallation, CodexUpdateCheck } from '../../native';
import {
  CLI_UNAVAILABLE,
  CONFIG_INCOMPLETE,
  INSTALL_REPORTED_FAILURE,
  Lifecycle,
  NOT_OPENED,
  UPDATE_UNCONFIRMED,
  type LifecycleAccount,
} from './controller';
import type { LifecycleNative } from './native';
import { homeStateOf } from './record';

const APP: CodexInstallation = { installed: true, downloadRequired: false, currentVersion: '26.1.0', currentBuild: 2601, installPath: '/Applications/ChatGPT.app' };
const MISSING: CodexInstallation = { installed: false, downloadRequired: true, currentVersion: null, currentBuild: null, installPath: null };
const OFFER: CodexUpdateCheck = {
  installed: true,
  updateAvailable: true,
  currentVersion: '26.1.0',
  currentBuild: 2601,
  latestVersion: '26.2.0',
  latestBuild: 2602,
  downloadSize: 100,
  installPath: '/Applications/ChatGPT.app',
};
const CURRENT: CodexUpdateCheck = { ...OFFER, updateAvailable: false, currentVersion: '26.2.0', currentBuild: 2602 };

type Answer<T> = T | Error | string | (() => Promise<T>);
const answer = async <T,>(a: Answer<T>): Promise<T> => {
  if (typeof a === 'function') return (a as () => Promise<T>)();
  if (a instanceof Error || typeof a === 'string') throw a instanceof Error ? a : a;
  return a;
};

/** Scripted commands, their progress listeners, and the log of calls in order. */
function fakeNative() {
  const calls: string[] = [];
  const ids = { update: '' };
  const listeners = { install: new Set<(p: unknown) => void>(), update: new Set<(p: unknown) => void>() };
  const script = {
    detect: [] as Answer<CodexInstallation>[],
    checks: [] as Answer<CodexUpdateCheck>[],
    install: { installed: true, appPath: '/Applications/ChatGPT.app', message: '' } as Answer<{ installed: boolean; appPath: string | null; message: string }>,
    update: {} as Answer<unknown>,
    open: { opened: true } as Answer<{ opened: boolean }>,
    runtime: { ready: true, reason: '', message: '', cliStatus: 'ok', cliVersion: '1' } as Answer<{ ready: boolean; reason: string; message: string; cliStatus: string; cliVersion: string | null }>,
    weixinStart: {} as Answer<unknown>,
  };
  const native: LifecycleNative = {
    detect: () => (calls.push('detect_codex_installation'), answer(script.detect.shift() ?? APP)),
    checkUpdate: () => (calls.push('check_codex_update'), answer(script.checks.shift() ?? CURRENT)),
    install: (_requestId, forceRepair) => (calls.push(`install_codex_app:${forceRepair}`), answer(script.install)),
    update: (args) => {
      ids.update = args.requestId;
      calls.push(`update_codex_app:${args.expectedFromBuild}:${args.expectedToBuild}:${args.expectedPath}`);
      return answer(script.update);
    },
    open: (relay) => (calls.push(`open_codex_app:${relay.host}`), answer(script.open)),
    weixinRuntimeStatus: () => (calls.push('weixin_connect_runtime_status'), answer(script.runtime)),
    weixinStart: () => (calls.push('weixin_connect_start'), answer(script.weixinStart)),
    onInstallProgress: async (h) => (listeners.install.add(h), () => void listeners.install.delete(h)),
    onUpdateProgress: async (h) => (listeners.update.add(h), () => void listeners.update.delete(h)),
  };
  return { native, calls, script, listeners, ids };
}

function fakeAccount() {
  const calls: string[] = [];
  let configureFails: unknown = null;
  const account: LifecycleAccount & { own: boolean } = {
    own: false,
    choice: () => (account.own ? 'own' : 'oxtaven'),
    configure: async () => {
      calls.push('configure');
      if (configureFails !== null) throw configureFails;
    },
    relayDescriptor: () => (calls.push('relay'), { host: 'gw.example', port: 8443, secure: true }),
    offlineCheck: async () => void calls.push('offlineCheck'),
  };
  return { account, calls, failConfigure: (e: unknown) => (configureFails = e) };
}

let token: string | null;
function make(timings = {}) {
  const n = fakeNative();
  const a = fakeAccount();
  const lifecycle = new Lifecycle({ native: n.native, account: a.account, deviceToken: () => token, timings: { confirmPauseMs: 0, ...timings }, now: () => 42 });
  return { ...n, a, lifecycle, home: () => homeStateOf(lifecycle.snapshot()) };
}

beforeEach(() => {
  token = 'token-1';
});
afterEach(() => vi.useRealTimers());

describe('sign-in detection and the automatic install', () => {
  it.each([
    ['missing app', MISSING, 'normal'],
    ['app that needs a download', { ...APP, downloadRequired: true }, 'repair'],
    ['three failed detections', { ...MISSING, detectionFailed: true }, 'repair'],
  ] as const)('a %s shows the installing view at once and installs (%s)', async (_name, detected, kind) => {
    const t = make();
    t.lifecycle.takeDetection(detected);
    expect(t.home()).toBe('installing');
    expect(t.lifecycle.snapshot().installProgress).toEqual({ requestId: 'install_42', phase: 'preparing', downloadedBytes: 0, totalBytes: null, percent: null });
    expect(t.lifecycle.snapshot().pendingAutoInstall).toBe(kind);
    t.lifecycle.startPendingInstall();
    await vi.waitFor(() => expect(t.lifecycle.snapshot().installing).toBe(false));
    expect(t.calls).toEqual([`install_codex_app:${kind === 'repair'}`, 'detect_codex_installation']);
    expect(t.a.calls).toEqual(['configure']);
    expect(t.home()).toBe('ready');
  });

  it('an installed app shows the ready page and starts nothing', () => {
    const t = make();
    t.lifecycle.takeDetection(APP);
    t.lifecycle.startPendingInstall();
    expect(t.home()).toBe('ready');
    expect(t.calls).toEqual([]);
  });
});

describe('install', () => {
  it('follows only its own request id and computes the percent', async () => {
    const t = make();
    let finish!: () => void;
    t.script.install = () => new Promise((r) => (finish = () => r({ installed: true, appPath: '/Applications/ChatGPT.app', message: '' })));
    const run = t.lifecycle.install();
    await vi.waitFor(() => expect(t.listeners.install.size).toBe(1));
    const id = t.lifecycle.snapshot().installProgress!.requestId;
    const emit = (p: unknown) => t.listeners.install.forEach((h) => h(p));
    emit({ requestId: 'another', phase: 'downloading', downloadedBytes: 1, totalBytes: 2 });
    expect(t.lifecycle.snapshot().installProgress?.phase).toBe('preparing');
    emit({ requestId: id, phase: 'downloading', downloadedBytes: 2, totalBytes: 3 });
    expect(t.lifecycle.snapshot().installProgress).toEqual({ requestId: id, phase: 'downloading', downloadedBytes: 2, totalBytes: 3, percent: 67 });
    emit({ requestId: id, phase: 'downloading', downloadedBytes: 5, totalBytes: 0 });
    expect(t.lifecycle.snapshot().installProgress?.percent).toBeNull();
    emit({ requestId: id, phase: 'verifying', downloadedBytes: 'x', totalBytes: 3 });
    expect(t.lifecycle.snapshot().installProgress?.phase).toBe('downloading');
    finish();
    await run;
    expect(t.listeners.install.size).toBe(0);
  });

  it.each([
    ['a native failure', '下载安装包失败: 连接被重置', '下载安装包失败: 连接被重置'],
    ['installed false with a message', { installed: false, appPath: null, message: '磁盘空间不足' }, '磁盘空间不足'],
    ['installed false without a message', { installed: false, appPath: null, message: '' }, INSTALL_REPORTED_FAILURE],
    ['a failure without text', '', '一键安装 ChatGPT 失败'],
  ] as const)('%s ends on install-failed', async (_name, result, text) => {
    const t = make();
    t.script.install = result as never;
    await t.lifecycle.install();
    expect(t.lifecycle.snapshot().errors.install).toBe(text);
    expect(t.home()).toBe('install-failed');
    expect(t.a.calls).toEqual([]);
  });

  it('a failed configuration after the install ends on config-failed', async () => {
    const t = make();
    t.a.failConfigure('写入 Codex 配置失败: 权限不足');
    await t.lifecycle.install();
    expect(t.lifecycle.snapshot().errors.configuration).toBe('写入 Codex 配置失败: 权限不足');
    expect(t.home()).toBe('config-failed');
    t.a.failConfigure(new Error(''));
    await t.lifecycle.install();
    expect(t.lifecycle.snapshot().errors.configuration).toBe(CONFIG_INCOMPLETE);
  });

  it('does nothing without a session', async () => {
    token = null;
    const t = make();
    await t.lifecycle.install();
    expect(t.calls).toEqual([]);
  });
});

describe('WeChat resume', () => {
  it('repairs, starts the connection again and raises the resume counter', async () => {
    const t = make();
    t.lifecycle.takeDetection(APP);
    t.lifecycle.weixinRuntimeMissing();
    expect(t.home()).toBe('not-installed');
    await t.lifecycle.installFromPage();
    expect(t.calls).toEqual(['install_codex_app:true', 'detect_codex_installation', 'weixin_connect_runtime_status', 'weixin_connect_start']);
    expect(t.lifecycle.snapshot()).toMatchObject({ weixinRuntimeMissing: false, weixinResumeCount: 1 });
    expect(t.home()).toBe('ready');
  });

  it.each([
    ['a CLI that is still missing', { runtime: { ready: false, reason: 'missing', message: '', cliStatus: 'missing', cliVersion: null } }, CLI_UNAVAILABLE],
    ['a classified start failure', { weixinStart: 'worker: weixin_runtime_error:appServerTimeout: Codex 启动超时 ' }, 'Codex 启动超时'],
    ['a plain start failure', { weixinStart: '请先登录 Oxtaven，再连接微信。' }, '请先登录 Oxtaven，再连接微信。'],
  ] as const)('%s fails the configuration', async (_name, script, text) => {
    const t = make();
    Object.assign(t.script, script);
    t.lifecycle.weixinRuntimeMissing();
    await t.lifecycle.retryConfiguration();
    expect(t.lifecycle.snapshot().errors.configuration).toBe(text);
    expect(t.lifecycle.snapshot().weixinResumeCount).toBe(0);
  });
});

describe('update check', () => {
  it('a manual check finding nothing says current; a silent one does not', async () => {
    const t = make();
    await t.lifecycle.checkUpdate(false);
    expect(t.lifecycle.snapshot().updateCheck).toBe('idle');
    await t.lifecycle.checkUpdate(true);
    expect(t.lifecycle.snapshot().updateCheck).toBe('current');
  });

  it('drops a result that arrives after an install started, and leaves no spinner', async () => {
    const t = make();
    let reply!: (c: CodexUpdateCheck) => void;
    t.script.checks = [() => new Promise((r) => (reply = r))];
    const check = t.lifecycle.checkUpdate(true);
    await t.lifecycle.install();
    reply(OFFER);
    await check;
    expect(t.lifecycle.snapshot().record?.updateAvailable).toBe(false);
    expect(t.lifecycle.snapshot().updateCheck).toBe('idle');
  });

  it('times out after 15 seconds into update-failed, or install-failed without the app', async () => {
    vi.useFakeTimers();
    const t = make();
    t.lifecycle.takeDetection(APP);
    t.script.checks = [() => new Promise(() => undefined)];
    const check = t.lifecycle.checkUpdate(true);
    await vi.advanceTimersByTimeAsync(15_000);
    await check;
    expect(t.home()).toBe('update-failed');
    t.lifecycle.markMissing();
    t.script.checks = ['网络错误'];
    await t.lifecycle.checkUpdate(true);
    expect(t.home()).toBe('install-failed');
  });

  it('dismissing an offer hides it until a manual check finds one again', async () => {
    const t = make();
    t.script.checks = [OFFER, OFFER, OFFER];
    await t.lifecycle.checkUpdate(false);
    expect(t.home()).toBe('update-available');
    t.lifecycle.dismissUpdate();
    await t.lifecycle.checkUpdate(false);
    expect(t.home()).toBe('ready');
    await t.lifecycle.checkUpdate(true);
    expect(t.home()).toBe('update-available');
  });
});

describe('update', () => {
  it('updates with the expected builds and confirms the new build', async () => {
    const t = make();
    t.script.checks = [OFFER, OFFER, CURRENT];
    await t.lifecycle.checkUpdate(true);
    await t.lifecycle.update();
    expect(t.calls).toEqual(['check_codex_update', 'update_codex_app:2601:2602:/Applications/ChatGPT.app', 'check_codex_update', 'check_codex_update']);
    expect(t.home()).toBe('ready');
    expect(t.lifecycle.snapshot().record?.currentVersion).toBe('26.2.0');
  });

  it('follows its own progress events: the phase, and the download once both counts are known', async () => {
    const t = make();
    t.script.checks = [OFFER];
    await t.lifecycle.checkUpdate(true);
    let finish!: () => void;
    t.script.update = () => new Promise((r) => (finish = () => r({})));
    const run = t.lifecycle.update();
    await vi.waitFor(() => expect(t.listeners.update.size).toBe(1));
    expect(t.home()).toBe('updating');
    const emit = (p: unknown) => t.listeners.update.forEach((h) => h(p));
    emit({ requestId: 'old', phase: 'installing' });
    expect(t.lifecycle.snapshot().updatePhase).toBe('downloading');
    const id = t.ids.update;
    emit({ requestId: id, phase: 'downloading', downloadedBytes: 2, totalBytes: null });
    expect(t.lifecycle.snapshot().updateDownload).toBeNull();
    emit({ requestId: id, phase: 'downloading', downloadedBytes: 2, totalBytes: 3, resumedBytes: null });
    expect(t.lifecycle.snapshot().updateDownload).toEqual({ downloadedBytes: 2, totalBytes: 3, resumedBytes: 0 });
    emit({ requestId: id, phase: 'installing', downloadedBytes: null, totalBytes: null });
    expect(t.lifecycle.snapshot()).toMatchObject({ updatePhase: 'installing', updateDownload: { downloadedBytes: 2 } });
    finish();
    await run;
    expect(t.listeners.update.size).toBe(0);
  });

  it('ends on update-failed with the synchronisation text when eight checks still see the old build', async () => {
    const t = make();
    t.script.checks = [OFFER, ...Array(8).fill(OFFER)];
    await t.lifecycle.checkUpdate(true);
    await t.lifecycle.update();
    expect(t.calls.filter((c) => c === 'check_codex_update')).toHaveLength(9);
    expect(t.lifecycle.snapshot().errors.update).toBe(UPDATE_UNCONFIRMED);
    expect(t.home()).toBe('update-failed');
  });

  it('a refused update shows the native text; the retry runs the update again', async () => {
    const t = make();
    t.script.checks = [OFFER];
    await t.lifecycle.checkUpdate(true);
    t.script.update = '镜像中的最新版本已经变化，请重新检查更新';
    await t.lifecycle.update();
    expect(t.lifecycle.snapshot().errors.update).toBe('镜像中的最新版本已经变化，请重新检查更新');
    expect(t.home()).toBe('update-failed');
    t.script.update = {};
    t.script.checks = [CURRENT];
    await t.lifecycle.retryUpdate();
    expect(t.home()).toBe('ready');
  });
});

describe('open', () => {
  it('switches the relay on, configures, then opens', async () => {
    const t = make();
    t.lifecycle.takeDetection(APP);
    await t.lifecycle.open();
    expect(t.a.calls).toEqual(['relay', 'configure']);
    expect(t.calls).toEqual(['detect_codex_installation', 'open_codex_app:gw.example']);
    t.a.account.own = true;
    await t.lifecycle.open();
    expect(t.a.calls.slice(2)).toEqual(['relay', 'offlineCheck', 'configure']);
  });

  it('an app gone before opening shows the welcome page without an error', async () => {
    const t = make();
    t.lifecycle.takeDetection(APP);
    t.script.detect = [MISSING];
    await t.lifecycle.open();
    expect(t.home()).toBe('not-installed');
    expect(t.calls).toEqual(['detect_codex_installation']);
  });

  it('a failed open shows its text; "重新配置" then opens again instead of configuring', async () => {
    const t = make();
    t.lifecycle.takeDetection(APP);
    t.script.open = { opened: false };
    await t.lifecycle.open();
    expect(t.lifecycle.snapshot().errors.open).toBe(NOT_OPENED);
    expect(t.home()).toBe('config-failed');
    t.script.open = { opened: true };
    await t.lifecycle.retryConfiguration();
    expect(t.calls.filter((c) => c.startsWith('open_codex_app'))).toHaveLength(2);
    expect(t.home()).toBe('ready');
  });

  it('an app that vanished during the open shows the welcome page', async () => {
    const t = make();
    t.lifecycle.takeDetection(APP);
    t.script.open = '启动任务失败: 找不到应用';
    t.script.detect = [APP, MISSING];
    await t.lifecycle.open();
    expect(t.home()).toBe('not-installed');
    expect(t.lifecycle.snapshot().errors.open).toBe('');
  });

  it('does not start while installing or while another open runs', async () => {
    const t = make();
    t.lifecycle.takeDetection(MISSING);
    await t.lifecycle.open();
    expect(t.calls).toEqual([]);
    const u = make();
    u.lifecycle.takeDetection(APP);
    const first = u.lifecycle.open();
    await u.lifecycle.open();
    await first;
    expect(u.calls.filter((c) => c.startsWith('open_codex_app'))).toHaveLength(1);
  });
});

describe('sign-out', () => {
  it('forgets the record, the errors and the dismissal, and keeps the resume counter', async () => {
    const t = make();
    t.lifecycle.takeDetection(APP);
    t.lifecycle.weixinRuntimeMissing();
    await t.lifecycle.installFromPage();
    t.script.install = '失败';
    await t.lifecycle.install();
    t.lifecycle.signedOut();
    expect(t.lifecycle.snapshot()).toMatchObject({ record: null, errors: { install: '' }, weixinResumeCount: 1, updateDismissed: false });
  });
});
