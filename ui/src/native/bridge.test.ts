import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createRegionReporter, measureRegions } from './dragRegions';
import { listen } from './events';
import { invoke } from './invoke';
import { hasNativeBridge, isNativeShell, NOT_IN_SHELL } from './native';
import { installBridge, removeBridge } from '../../test/support/fakeBridge';
import { appVersion, restartProcess, setWindowTheme } from './shell';

type Globals = { __OXTAVEN_BRIDGE__?: unknown; __OXTAVEN_NATIVE__?: unknown };
const globals = globalThis as Globals;

afterEach(removeBridge);

describe('presence tests', () => {
  it.each([
    { bridge: undefined, flag: undefined, hasBridge: false, native: false },
    { bridge: null, flag: false, hasBridge: false, native: false },
    { bridge: {}, flag: true, hasBridge: true, native: true },
    { bridge: {}, flag: 'true', hasBridge: true, native: false },
  ])('bridge $bridge, flag $flag', ({ bridge, flag, hasBridge, native }) => {
    globals.__OXTAVEN_BRIDGE__ = bridge;
    globals.__OXTAVEN_NATIVE__ = flag;
    expect(hasNativeBridge()).toBe(hasBridge);
    expect(isNativeShell()).toBe(native);
  });
});

describe('invoke', () => {
  it('passes the name and one argument object and resolves with the JSON result', async () => {
    const { bridge } = installBridge({ detect_codex_installation: async () => ({ installed: true }) });
    await expect(invoke('detect_codex_installation')).resolves.toEqual({ installed: true });
    expect(bridge.invoke).toHaveBeenCalledWith('detect_codex_installation', {});

    const { bridge: second } = installBridge({ set_self_update_active: async () => null });
    await expect(invoke('set_self_update_active', { active: true })).resolves.toBeNull();
    expect(second.invoke).toHaveBeenCalledWith('set_self_update_active', { active: true });
  });

  it('rejects with a plain text whatever shape the failure has', async () => {
    installBridge({
      text: () => Promise.reject('ChatGPT 正在下载或安装，请完成后再更新 Oxtaven'),
      error: () => Promise.reject(new Error('bridge fault')),
      thrown: () => {
        throw new TypeError('synchronous fault');
      },
      empty: () => Promise.reject(undefined),
    });
    await expect(invoke('text')).rejects.toBe('ChatGPT 正在下载或安装，请完成后再更新 Oxtaven');
    await expect(invoke('error')).rejects.toBe('bridge fault');
    await expect(invoke('thrown')).rejects.toBe('synchronous fault');
    await expect(invoke('empty')).rejects.toBe('');
  });

  it('calls nothing outside the window', async () => {
    await expect(invoke('stable_device_id')).rejects.toBe(NOT_IN_SHELL);
    await expect(appVersion()).rejects.toBe(NOT_IN_SHELL);
    await expect(listen('codex-install-progress', () => {})).rejects.toBe(NOT_IN_SHELL);
  });
});

describe('listen', () => {
  it('delivers {event, id, payload} until unlistened, and unlistens once', async () => {
    const { bridge, emit } = installBridge();
    const seen: unknown[] = [];
    const unlisten = await listen('codex-install-progress', (e) => seen.push(e));
    emit('codex-install-progress', { requestId: 'r1', phase: 'download' });
    emit('codex-update-progress', { requestId: 'r1' });

    expect(seen).toEqual([{ event: 'codex-install-progress', id: 1, payload: { requestId: 'r1', phase: 'download' } }]);
    unlisten();
    unlisten();
    emit('codex-install-progress', { requestId: 'r1', phase: 'install' });
    expect(seen).toHaveLength(1);
    const nativeUnlisten = await bridge.listen.mock.results[0].value;
    expect(nativeUnlisten).toHaveBeenCalledTimes(1);
  });
});

describe('shell calls', () => {
  it('reach the bridge and reject with its text', async () => {
    const { bridge } = installBridge();
    await expect(appVersion()).resolves.toBe('0.1.24');
    await setWindowTheme(null);
    expect(bridge.setTheme).toHaveBeenCalledWith(null);
    await expect(restartProcess()).rejects.toBe('restart refused');
  });
});

describe('drag regions', () => {
  const element = (x: number, y: number, width: number, height: number) => ({
    getBoundingClientRect: () => ({ x, y, width, height }),
  });

  it('measures the marked elements that have an area', () => {
    expect(measureRegions([element(0, 0, 240, 44), element(240, 0, 0, 44), element(240, 0, 960, 36)])).toEqual([
      { x: 0, y: 0, width: 240, height: 44 },
      { x: 240, y: 0, width: 960, height: 36 },
    ]);
  });

  describe('reporter', () => {
    let send: ReturnType<typeof vi.fn<(rects: unknown[]) => Promise<void>>>;
    beforeEach(() => {
      send = vi.fn(async () => {});
    });

    it('sends a list only when it changed', () => {
      const report = createRegionReporter(send);
      report([{ x: 0, y: 0, width: 10, height: 10 }]);
      report([{ x: 0, y: 0, width: 10, height: 10 }]);
      report([{ x: 0, y: 0, width: 12, height: 10 }]);
      report([]);
      report([]);
      expect(send).toHaveBeenCalledTimes(3);
    });

    it('sends again after a failed send', async () => {
      send.mockRejectedValueOnce('refused');
      const report = createRegionReporter(send);
      report([{ x: 0, y: 0, width: 10, height: 10 }]);
      await new Promise((resolve) => setTimeout(resolve, 0));
      report([{ x: 0, y: 0, width: 10, height: 10 }]);
      expect(send).toHaveBeenCalledTimes(2);
    });
  });
});
