// The native side of the WeChat connection as the page sees it, behind the mock bridge: settings,
// a QR login whose state the test moves on, and a worker that starts and winds down over a few
// status reads.
import type { PublicWeixinSettings, WeixinConnectStatus, WeixinQrPayload } from '../../src/native';
import { DEFAULT_WEIXIN_STATUS } from '../../src/pages/weixin/controller';
import { CommandFailure, type MockBridge } from './mockBridge';

/** A small QR-like picture with a script in it, which must never run or reach the document. */
function qrSvg(n: number): string {
  const cells = Array.from({ length: 21 * 21 }, (_, i) => ((i * 7 + n) % 3 === 0 ? `<rect x="${i % 21}" y="${Math.floor(i / 21)}" width="1" height="1"/>` : ''));
  return `<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="210" height="210" viewBox="0 0 21 21"><script>window.top.__qrScriptRan = true</script><rect width="21" height="21" fill="#fff"/>${cells.join('')}</svg>`;
}

const stopped = (message = DEFAULT_WEIXIN_STATUS.message): WeixinConnectStatus => ({ ...DEFAULT_WEIXIN_STATUS, message });

export class FakeWeixin {
  settings: PublicWeixinSettings = { enabled: false, baseUrl: 'https://ilinkai.weixin.qq.com', routeTag: 'route-7', hasToken: false };
  status: WeixinConnectStatus = stopped();
  runtimeReady = true;
  /** The state the next QR status read reports. */
  qrState = 'wait';
  qrCodes = 0;
  /** Status reads that still say `stopping` after a stop. */
  stoppingReads = 0;
  /** How many status reads each stop lasts. */
  stopReads = 3;
  /** Failures scripted per command: the next call of the named command fails with the text. */
  failNext = new Map<string, string>();

  constructor(private readonly bridge: MockBridge) {
    const answer = (name: string, body: (args: Record<string, unknown>) => unknown) =>
      bridge.answer(name, (args) => {
        const failure = this.failNext.get(name);
        if (failure !== undefined) {
          this.failNext.delete(name);
          throw new CommandFailure(failure);
        }
        return body(args);
      });
    answer('weixin_connect_settings', () => ({ ...this.settings }));
    answer('weixin_connect_save_settings', () => ({ ...this.settings }));
    answer('weixin_connect_status', () => this.readStatus());
    answer('weixin_connect_runtime_status', () => ({
      ready: this.runtimeReady,
      reason: this.runtimeReady ? 'ready' : 'missing',
      message: this.runtimeReady ? '' : 'Codex CLI 文件不存在，请先完成 ChatGPT 安装或修复。',
      cliStatus: this.runtimeReady ? 'ok' : 'missing',
      cliVersion: this.runtimeReady ? 'codex-cli 0.63.0' : null,
    }));
    answer('weixin_connect_start', () => {
      this.settings.enabled = true;
      this.status = { ...this.status, state: 'starting', message: '微信连接正在启动。', hasToken: true, accountId: 'bot-1' };
      const shown = { ...this.status };
      this.status = { ...this.status, state: 'running', message: '微信连接运行中。' };
      return shown;
    });
    answer('weixin_connect_stop', () => {
      this.settings.enabled = false;
      this.stoppingReads = this.stopReads;
      this.status = { ...this.status, state: 'stopping', message: '正在停止微信连接。', canStart: false };
      return { ...this.status };
    });
    answer('weixin_connect_qr_start', () => {
      this.qrCodes += 1;
      this.qrState = 'wait';
      return this.qr('wait');
    });
    answer('weixin_connect_qr_status', () => {
      if (this.qrState === 'confirmed') this.settings.hasToken = true;
      return this.qr(this.qrState);
    });
  }

  /** A linked account; `enabled` when the connection should run. */
  linked(enabled: boolean): this {
    this.settings = { ...this.settings, hasToken: true, enabled };
    return this;
  }

  /** How often the page called `name` so far. */
  count(name: string): number {
    return this.bridge.calls.filter((c) => c.name === name).length;
  }

  private qr(status: string): WeixinQrPayload {
    return { status, qrContent: `https://liteapp.weixin.qq.com/q/${this.qrCodes}`, qrSvg: qrSvg(this.qrCodes), accountId: '', hasToken: this.settings.hasToken };
  }

  private readStatus(): WeixinConnectStatus {
    if (this.status.state === 'stopping' && this.stoppingReads-- <= 0) this.status = stopped('微信连接已停止。');
    return { ...this.status };
  }
}
