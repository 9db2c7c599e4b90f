import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PublicWeixinSettings, WeixinConnectStatus, WeixinQrPayload, WeixinRuntimeStatus, WeixinState } from '../../native';
import { DEFAULT_WEIXIN_STATUS, WeixinPageController, type WeixinCommands } from './controller';

const settings = (over: Partial<PublicWeixinSettings> = {}): PublicWeixinSettings => ({
  enabled: false,
  baseUrl: 'https://ilink.example',
  routeTag: 'tag-1',
  hasToken: false,
  ...over,
});

const status = (state: WeixinState, over: Partial<WeixinConnectStatus> = {}): WeixinConnectStatus => ({
  ...DEFAULT_WEIXIN_STATUS,
  state,
  message: '',
  ...over,
});

const qr = (state: string, content = 'qr-1'): WeixinQrPayload => ({
  status: state,
  qrContent: content,
  qrSvg: `<svg xmlns="http://www.w3.org/2000/svg"><!--${content}--></svg>`,
  accountId: '',
  hasToken: false,
});

/** Commands answering as a machine with no linked account; tests replace single answers. */
function fakeCommands(stored = settings()) {
  return {
    settings: vi.fn(async () => stored),
    saveSettings: vi.fn(async () => stored),
    status: vi.fn(async () => status('stopped')),
    start: vi.fn(async () => status('starting')),
    stop: vi.fn(async () => status('stopping')),
    qrStart: vi.fn(async () => qr('wait')),
    qrStatus: vi.fn(async () => qr('wait')),
    runtimeStatus: vi.fn(async (): Promise<WeixinRuntimeStatus> => ({ ready: true, reason: '', message: '', cliStatus: 'ok', cliVersion: '1.0' })),
  } satisfies WeixinCommands;
}

type Commands = ReturnType<typeof fakeCommands>;

let controller: WeixinPageController | undefined;
let runtimeMissing: ReturnType<typeof vi.fn<() => void>>;

function open(commands: Commands) {
  runtimeMissing = vi.fn<() => void>();
  controller = new WeixinPageController({
    commands,
    deviceToken: 'device-token',
    gatewayBaseUrl: 'https://gw.example/v1',
    onRuntimeMissing: runtimeMissing,
  });
  controller.open();
  return controller;
}

/** Lets every settled promise run its continuations without moving the clock. */
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => void vi.useFakeTimers({ now: 0 }));
afterEach(() => {
  controller?.dispose();
  controller = undefined;
  vi.useRealTimers();
});

describe('load', () => {
  it('hands the sign-in over, then resumes a linked connection that should run', async () => {
    const commands = fakeCommands(settings({ enabled: true, hasToken: true }));
    const c = open(commands);
    expect(c.state.loading).toBe(true);
    await settle();
    expect(commands.saveSettings).toHaveBeenCalledWith({ codexApiKey: 'device-token', codexGatewayBaseUrl: 'https://gw.example/v1' });
    expect(commands.runtimeStatus).toHaveBeenCalledTimes(1);
    expect(commands.start).toHaveBeenCalledTimes(1);
    expect(c.state).toMatchObject({ loading: false, view: 'connected', notice: '微信连接正在恢复', status: { state: 'starting' } });
    expect(commands.qrStart).not.toHaveBeenCalled();
  });

  it.each([
    { name: 'stopped by the user', stored: settings({ enabled: false, hasToken: true }), state: 'stopped' as const, view: 'stopped' },
    { name: 'running', stored: settings({ enabled: true, hasToken: true }), state: 'running' as const, view: 'connected' },
    { name: 'retrying', stored: settings({ enabled: true, hasToken: true }), state: 'retrying' as const, view: 'connected' },
    { name: 'expired login', stored: settings({ enabled: true, hasToken: true }), state: 'expired' as const, view: 'stopped' },
    { name: 'never linked', stored: settings(), state: 'stopped' as const, view: 'scan' },
  ])('settles on the view for a connection $name without starting it', async ({ stored, state, view }) => {
    const commands = fakeCommands(stored);
    commands.status.mockResolvedValue(status(state));
    const c = open(commands);
    await settle();
    expect(c.state).toMatchObject({ loading: false, view, notice: view === 'scan' ? '请使用手机微信确认登录' : '' });
    expect(commands.start).not.toHaveBeenCalled();
  });

  it('takes the view from the settings read before the hand-over', async () => {
    const commands = fakeCommands(settings({ hasToken: true }));
    commands.saveSettings.mockResolvedValue(settings({ hasToken: false, baseUrl: 'https://saved.example' }));
    const c = open(commands);
    await settle();
    expect(c.state.view).toBe('stopped');
    expect(c.state.settings?.baseUrl).toBe('https://saved.example');
  });

  it('waits out a stop found at load, polling every 250 ms, with start and rescan blocked', async () => {
    const commands = fakeCommands(settings({ enabled: true, hasToken: true }));
    commands.status.mockResolvedValue(status('stopping', { message: '正在结束', canStart: false }));
    const c = open(commands);
    await settle();
    expect(c.state).toMatchObject({ stopping: true, notice: '正在结束', view: 'stopped' });
    await c.startConnection();
    c.refreshQr();
    expect(commands.start).not.toHaveBeenCalled();
    expect(c.state.view).toBe('stopped');
    const reads = commands.status.mock.calls.length;
    await vi.advanceTimersByTimeAsync(750);
    expect(commands.status.mock.calls.length - reads).toBe(3);
    commands.status.mockResolvedValue(status('stopped'));
    await vi.advanceTimersByTimeAsync(250);
    expect(c.state).toMatchObject({ stopping: false, notice: '微信连接已停止' });
  });

  it('uses the fallback notice when the stopping status has no message', async () => {
    const commands = fakeCommands(settings({ hasToken: true }));
    commands.status.mockResolvedValue(status('stopping'));
    const c = open(commands);
    await settle();
    expect(c.state.notice).toBe('正在停止微信连接…');
  });

  it('shows a failing first read and loads again on retry', async () => {
    const commands = fakeCommands();
    commands.settings.mockRejectedValueOnce('读取微信连接设置失败：磁盘错误');
    const c = open(commands);
    await settle();
    // A native failure is put in the page's own words.
    expect(c.state).toMatchObject({ loading: false, settings: null, view: null, notice: '微信连接暂时不可用', failure: 'load' });
    c.retry();
    expect(c.state.loading).toBe(true);
    await settle();
    expect(c.state).toMatchObject({ loading: false, view: 'scan', notice: '请使用手机微信确认登录' });
  });

  it('reports a failing automatic resume as a failed start', async () => {
    const commands = fakeCommands(settings({ enabled: true, hasToken: true }));
    commands.start.mockRejectedValueOnce('启动 worker 失败');
    const c = open(commands);
    await settle();
    expect(c.state).toMatchObject({ loading: false, view: 'stopped', notice: '启动失败', failure: 'start' });
  });

  it.each([
    ['a native text', '保存设置失败：磁盘已满'],
    ['an error object of a fault of the page', new TypeError("Cannot read properties of null (reading 'hasToken')")],
    ['an empty native text', ''],
  ])('puts %s in the step\'s own words', async (_name, failure) => {
    const commands = fakeCommands();
    commands.saveSettings.mockRejectedValueOnce(failure);
    const c = open(commands);
    await settle();
    expect(c.state).toMatchObject({ notice: '微信连接暂时不可用', failure: 'load' });
  });

  it('hands a runtime that is not ready to the frame and starts nothing', async () => {
    const commands = fakeCommands(settings({ enabled: true, hasToken: true }));
    commands.runtimeStatus.mockResolvedValue({ ready: false, reason: 'missing', message: '缺少', cliStatus: 'missing', cliVersion: null });
    const c = open(commands);
    await settle();
    expect(runtimeMissing).toHaveBeenCalledTimes(1);
    expect(commands.start).not.toHaveBeenCalled();
    expect(c.state.loading).toBe(false);
  });
});

describe('runtime errors of a start', () => {
  it.each([
    // A cancelled start is the user's own stop, not a failure.
    { failure: 'weixin_runtime_error:cancelled:启动已取消', view: 'stopped', notice: '微信连接已停止', failed: null, missing: 0 },
    { failure: '启动失败: weixin_runtime_error:appServerTimeout:Codex 没有响应', view: 'stopped', notice: 'Codex 没有响应', failed: 'start', missing: 0 },
    {
      failure: 'weixin_runtime_error:accountMismatch:微信连接属于其他 Oxtaven 账号，请先停止连接。',
      view: 'stopped',
      notice: '微信连接属于其他 Oxtaven 账号，请先停止连接。',
      failed: 'start',
      missing: 0,
    },
    { failure: 'weixin_runtime_repair_required:codexCliMissing:缺少 Codex', view: 'stopped', notice: '', failed: null, missing: 1 },
    { failure: 'weixin_runtime_repair_required: 需要修复', view: 'stopped', notice: '', failed: null, missing: 1 },
    // No runtime error: the page's own words.
    { failure: 'Oxtaven 登录账号已变化，请重新连接微信。', view: 'stopped', notice: '启动失败', failed: 'start', missing: 0 },
  ])('$failure', async ({ failure, view, notice, failed, missing }) => {
    const commands = fakeCommands(settings({ hasToken: true }));
    const c = open(commands);
    await settle();
    commands.start.mockRejectedValueOnce(failure);
    await c.startConnection();
    expect(c.state).toMatchObject({ view, notice, failure: failed });
    expect(runtimeMissing).toHaveBeenCalledTimes(missing);
  });

  it('resumes at load into the stopped view when the start was cancelled', async () => {
    const commands = fakeCommands(settings({ enabled: true, hasToken: true }));
    commands.start.mockRejectedValueOnce('weixin_runtime_error:cancelled:x');
    const c = open(commands);
    await settle();
    expect(c.state).toMatchObject({ loading: false, view: 'stopped', notice: '微信连接已停止' });
  });

  it('treats a failing runtime check like a failing start', async () => {
    const commands = fakeCommands(settings({ hasToken: true }));
    const c = open(commands);
    await settle();
    commands.runtimeStatus.mockRejectedValueOnce('探测失败');
    await c.startConnection();
    expect(c.state).toMatchObject({ notice: '启动失败', failure: 'start' });
    expect(commands.start).not.toHaveBeenCalled();
  });
});

describe('start and stop', () => {
  it('starts from the stopped view, once per click, and not while the status forbids it', async () => {
    const commands = fakeCommands(settings({ hasToken: true }));
    commands.status.mockResolvedValue(status('stopped', { canStart: false }));
    const c = open(commands);
    await settle();
    await c.startConnection();
    expect(commands.start).not.toHaveBeenCalled();

    commands.status.mockResolvedValue(status('stopped'));
    await vi.advanceTimersByTimeAsync(2000);
    const first = c.startConnection();
    const second = c.startConnection();
    await Promise.all([first, second]);
    expect(commands.start).toHaveBeenCalledTimes(1);
    expect(c.state).toMatchObject({ view: 'connected', notice: '微信连接正在启动' });
  });

  it('stops at once on screen, polls every 250 ms until stopped, then every 2 s', async () => {
    const commands = fakeCommands(settings({ enabled: true, hasToken: true }));
    commands.status.mockResolvedValue(status('running', { canStart: true }));
    const c = open(commands);
    await settle();
    expect(c.state).toMatchObject({ view: 'connected', notice: '' });

    let finish!: (s: WeixinConnectStatus) => void;
    commands.stop.mockReturnValueOnce(new Promise((resolve) => (finish = resolve)));
    commands.status.mockResolvedValue(status('stopping'));
    void c.stopConnection();
    expect(c.state).toMatchObject({
      view: 'stopped',
      stopping: true,
      notice: '正在停止微信连接…',
      status: { state: 'stopping', message: '正在停止微信连接，请稍候…', canStart: false },
    });
    finish(status('stopping'));
    await settle();
    expect(c.state.stopping).toBe(true);

    const before = commands.status.mock.calls.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(commands.status.mock.calls.length - before).toBe(4);
    commands.status.mockResolvedValue(status('stopped', { message: '微信连接已停止。' }));
    await vi.advanceTimersByTimeAsync(250);
    expect(c.state).toMatchObject({ stopping: false, notice: '微信连接已停止', status: { state: 'stopped' } });

    const after = commands.status.mock.calls.length;
    await vi.advanceTimersByTimeAsync(1999);
    expect(commands.status.mock.calls.length).toBe(after);
    await vi.advanceTimersByTimeAsync(1);
    expect(commands.status.mock.calls.length).toBe(after + 1);
  });

  it('ends the stop at once when the worker answers stopped', async () => {
    const commands = fakeCommands(settings({ hasToken: true }));
    commands.status.mockResolvedValue(status('running'));
    const c = open(commands);
    await settle();
    commands.stop.mockResolvedValueOnce(status('stopped'));
    await c.stopConnection();
    expect(c.state).toMatchObject({ stopping: false, view: 'stopped', notice: '微信连接已停止' });
  });

  it('goes back to the running connection after a failed stop, and keeps the failure while it holds', async () => {
    const commands = fakeCommands(settings({ hasToken: true }));
    const running = status('running', { canStart: false, processedMessages: 3 });
    commands.status.mockResolvedValue(running);
    const c = open(commands);
    await settle();
    expect(c.state.view).toBe('connected');

    for (const [failure, notice] of [
      ['停不下来', '停止连接失败'],
      [new Error('桥断开了'), '停止连接失败'],
    ] as const) {
      commands.stop.mockRejectedValueOnce(failure);
      await c.stopConnection();
      expect(c.state).toMatchObject({ stopping: false, view: 'connected', status: running, notice, failure: 'stop' });
      // The worker still runs: the status reads leave the failure and the running view alone.
      await vi.advanceTimersByTimeAsync(4000);
      expect(c.state).toMatchObject({ view: 'connected', notice, failure: 'stop' });
    }

    // The worker went after all: the failure is old, and the view says stopped.
    commands.status.mockResolvedValue(status('stopped'));
    await vi.advanceTimersByTimeAsync(2000);
    expect(c.state).toMatchObject({ view: 'stopped', notice: '', failure: null });
  });

  it.each(['starting', 'retrying', 'running'] as const)('never leaves the stopped view standing while the worker reports %s', async (state) => {
    const commands = fakeCommands(settings({ hasToken: true }));
    const c = open(commands);
    await settle();
    commands.start.mockRejectedValueOnce('启动 worker 失败');
    await c.startConnection();
    expect(c.state).toMatchObject({ view: 'stopped', failure: 'start' });
    commands.status.mockResolvedValue(status(state));
    await vi.advanceTimersByTimeAsync(2000);
    // The failed start no longer describes the connection.
    expect(c.state).toMatchObject({ view: 'connected', notice: '', failure: null });
  });

  it('offers the stop that a refused start asks for', async () => {
    const commands = fakeCommands(settings({ hasToken: true }));
    const c = open(commands);
    await settle();
    commands.start.mockRejectedValueOnce('weixin_runtime_error:accountMismatch:微信连接属于其他 Oxtaven 账号，请先停止连接。');
    await c.startConnection();
    expect(c.state).toMatchObject({ view: 'stopped', failure: 'start', stopAsked: true });
    commands.start.mockRejectedValueOnce('weixin_runtime_error:appServerTimeout:超时');
    await c.startConnection();
    expect(c.state).toMatchObject({ view: 'stopped', failure: 'start', stopAsked: false });
  });

  it('stays on the stopped view after the asked-for stop fails, and keeps the failure and the stop while they hold', async () => {
    const commands = fakeCommands(settings({ hasToken: true }));
    const c = open(commands);
    await settle();
    commands.start.mockRejectedValueOnce('weixin_runtime_error:accountMismatch:微信连接属于其他 Oxtaven 账号，请先停止连接。');
    await c.startConnection();
    const stopped = c.state.status;
    commands.stop.mockRejectedValueOnce('停止微信连接失败: 进程没有响应');
    await c.stopConnection();
    const failedStop = {
      view: 'stopped',
      stopping: false,
      status: stopped,
      notice: '停止连接失败',
      failure: 'stop',
      stopAsked: true,
      stopReason: '微信连接属于其他 Oxtaven 账号，请先停止连接。',
    };
    expect(c.state).toMatchObject(failedStop);
    // The worker still reports stopped: nothing the failure said has changed.
    await vi.advanceTimersByTimeAsync(6000);
    expect(c.state).toMatchObject(failedStop);
    // The status changes: the failure is old, and a running worker is shown as running.
    commands.status.mockResolvedValue(status('running'));
    await vi.advanceTimersByTimeAsync(2000);
    expect(c.state).toMatchObject({ view: 'connected', notice: '', failure: null, stopAsked: false, stopReason: '' });
  });
});

describe('status poll', () => {
  it('clears the notice once running and stops the view on error or expiry', async () => {
    const commands = fakeCommands(settings({ enabled: true, hasToken: true }));
    const c = open(commands);
    await settle();
    expect(c.state.notice).toBe('微信连接正在恢复');
    commands.status.mockResolvedValue(status('running'));
    await vi.advanceTimersByTimeAsync(2000);
    expect(c.state.notice).toBe('');

    commands.status.mockRejectedValueOnce('读不到');
    await vi.advanceTimersByTimeAsync(2000);
    expect(c.state).toMatchObject({ view: 'connected', status: { state: 'running' } });

    commands.status.mockResolvedValue(status('expired'));
    await vi.advanceTimersByTimeAsync(2000);
    expect(c.state.view).toBe('stopped');
  });

  it('drops an answer from before the period changed', async () => {
    const commands = fakeCommands(settings({ hasToken: true }));
    commands.status.mockResolvedValue(status('running'));
    const c = open(commands);
    await settle();
    let late!: (s: WeixinConnectStatus) => void;
    commands.status.mockReturnValueOnce(new Promise((resolve) => (late = resolve)));
    await vi.advanceTimersByTimeAsync(2000);
    commands.stop.mockReturnValueOnce(new Promise(() => {}));
    void c.stopConnection();
    late(status('running'));
    await settle();
    expect(c.state.status?.state).toBe('stopping');
  });
});

describe('QR login', () => {
  it('polls 2 s after each answer and starts the connection once on confirmation', async () => {
    const commands = fakeCommands();
    const c = open(commands);
    await settle();
    expect(commands.qrStart).toHaveBeenCalledWith('https://ilink.example', 'tag-1');
    expect(c.state).toMatchObject({ view: 'scan', qr: { status: 'wait' }, notice: '请使用手机微信确认登录' });

    await vi.advanceTimersByTimeAsync(1999);
    expect(commands.qrStatus).not.toHaveBeenCalled();
    commands.qrStatus.mockResolvedValueOnce(qr('scaned'));
    await vi.advanceTimersByTimeAsync(1);
    expect(commands.qrStatus).toHaveBeenCalledTimes(1);
    expect(c.state.qr?.status).toBe('scaned');

    commands.qrStatus.mockRejectedValueOnce('查询微信扫码状态失败：超时');
    await vi.advanceTimersByTimeAsync(2000);
    expect(c.state.qr?.status).toBe('scaned');

    const linked = settings({ hasToken: true, enabled: true });
    commands.settings.mockResolvedValue(linked);
    commands.qrStatus.mockResolvedValue(qr('confirmed'));
    await vi.advanceTimersByTimeAsync(2000);
    expect(commands.start).toHaveBeenCalledTimes(1);
    expect(commands.runtimeStatus).toHaveBeenCalledTimes(1);
    expect(c.state).toMatchObject({
      view: 'connected',
      settings: linked,
      qr: { status: 'confirmed' },
      confirmedHandled: true,
      notice: '微信已连接，可以开始聊天了',
    });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(commands.qrStatus).toHaveBeenCalledTimes(3);
    expect(commands.start).toHaveBeenCalledTimes(1);
  });

  it('falls back to the stopped view when the start after confirmation fails', async () => {
    const commands = fakeCommands();
    commands.qrStatus.mockResolvedValue(qr('confirmed'));
    commands.start.mockRejectedValue('');
    const c = open(commands);
    await vi.advanceTimersByTimeAsync(2000);
    expect(c.state).toMatchObject({ view: 'stopped', notice: '微信已确认，但连接启动失败', failure: 'confirmedStart' });
  });

  it('stops polling an expired code until a refresh asks for a new one', async () => {
    const commands = fakeCommands();
    commands.qrStatus.mockResolvedValueOnce(qr('expired'));
    const c = open(commands);
    await vi.advanceTimersByTimeAsync(2000);
    expect(c.state).toMatchObject({ qr: { status: 'expired' }, notice: '二维码已过期，请刷新后重新扫码' });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(commands.qrStatus).toHaveBeenCalledTimes(1);
    expect(commands.qrStart).toHaveBeenCalledTimes(1);

    commands.qrStart.mockResolvedValueOnce(qr('wait', 'qr-2'));
    c.refreshQr();
    expect(c.state).toMatchObject({ qr: null, qrRefresh: 1, notice: '正在生成二维码…' });
    await settle();
    expect(commands.qrStart).toHaveBeenCalledTimes(2);
    expect(c.state).toMatchObject({ qr: { qrContent: 'qr-2' }, notice: '请使用手机微信确认登录' });
    await vi.advanceTimersByTimeAsync(2000);
    expect(commands.qrStatus).toHaveBeenCalledTimes(2);
  });

  it('shows a failed QR start and asks again only on refresh', async () => {
    const commands = fakeCommands();
    commands.qrStart.mockRejectedValueOnce('获取微信登录二维码失败：超时');
    const c = open(commands);
    await settle();
    expect(c.state).toMatchObject({ qr: null, qrError: '二维码生成失败', notice: '二维码生成失败', failure: 'qr' });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(commands.qrStart).toHaveBeenCalledTimes(1);
    c.refreshQr();
    expect(c.state.qrError).toBe('');
    await settle();
    expect(commands.qrStart).toHaveBeenCalledTimes(2);
  });

  it('drops the answers of a QR login replaced by a refresh', async () => {
    const commands = fakeCommands();
    const c = open(commands);
    await settle();
    let stale!: (q: WeixinQrPayload) => void;
    commands.qrStatus.mockReturnValueOnce(new Promise((resolve) => (stale = resolve)));
    await vi.advanceTimersByTimeAsync(2000);
    commands.qrStart.mockResolvedValueOnce(qr('wait', 'qr-2'));
    c.refreshQr();
    await settle();
    stale(qr('confirmed'));
    await settle();
    expect(commands.start).not.toHaveBeenCalled();
    expect(c.state).toMatchObject({ view: 'scan', confirmedHandled: false, qr: { qrContent: 'qr-2' } });
  });

  it('rescans from the stopped view', async () => {
    const commands = fakeCommands(settings({ hasToken: true }));
    const c = open(commands);
    await settle();
    expect(c.state.view).toBe('stopped');
    c.refreshQr();
    await settle();
    expect(c.state).toMatchObject({ view: 'scan', qr: { status: 'wait' } });
    expect(commands.qrStart).toHaveBeenCalledTimes(1);
  });
});

describe('leaving the page', () => {
  it('stops every poll and drops answers still on their way', async () => {
    const commands = fakeCommands();
    const c = open(commands);
    await settle();
    let late!: (q: WeixinQrPayload) => void;
    commands.qrStatus.mockReturnValueOnce(new Promise((resolve) => (late = resolve)));
    await vi.advanceTimersByTimeAsync(2000);
    const seen = vi.fn();
    c.subscribe(seen);
    const reads = commands.status.mock.calls.length;
    c.dispose();
    late(qr('confirmed'));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(seen).not.toHaveBeenCalled();
    expect(commands.start).not.toHaveBeenCalled();
    expect(commands.qrStatus).toHaveBeenCalledTimes(1);
    expect(commands.status.mock.calls.length).toBe(reads);
  });
});
