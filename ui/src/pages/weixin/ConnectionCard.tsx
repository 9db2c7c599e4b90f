import { Check, MessageCircle } from 'lucide-react';
import { StatusMedallion, focusLanding, useFailureLine, workingButton } from '../../shared';
import type { WeixinPageState } from './controller';
import { FAILURE_TEXTS, mayStartOrRescan, noticeShown, qrChip, qrFailed, qrImageSource, stopUnderWay } from './rules';

export interface ConnectionActions {
  onRefreshQr: () => void;
  onStart: () => void;
  onStop: () => void;
}

function ConnectedView({ onStop }: Pick<ConnectionActions, 'onStop'>) {
  return (
    <div className="ox-weixin-view is-connected">
      <h2 {...focusLanding}>微信已连接</h2>
      <p>在微信中发送任务，Codex 会在这台电脑上执行并回复结果</p>
      <span className="ox-weixin-chip is-running">连接运行中</span>
      <p className="ox-weixin-hint">退出 Oxtaven 后，微信连接仍会在后台运行</p>
      <div className="ox-weixin-actions">
        <button type="button" className="ds-button" onClick={onStop}>
          停止连接
        </button>
      </div>
    </div>
  );
}

function ScanView({ state, onRefreshQr }: { state: WeixinPageState } & Pick<ConnectionActions, 'onRefreshQr'>) {
  const { qr } = state;
  const failed = qrFailed(state);
  const expired = qr?.status === 'expired';
  return (
    <div className="ox-weixin-view is-scan">
      {/* Cut into phrases where the language asks for it, so that no line splits 二維碼. */}
      <div className={`ox-weixin-qr${failed ? ' is-failed' : ''}${expired ? ' is-expired' : ''}`} data-phrase-breaks="">
        {qr?.qrSvg ? (
          // The code arrives as SVG text from the native side; a picture keeps it inert.
          <img src={qrImageSource(qr.qrSvg)} alt="微信登录二维码" draggable={false} />
        ) : failed ? (
          // Said once: the notice line under the view is the status that announces the failure.
          <span className="ox-weixin-qr-placeholder">
            二维码生成失败，请刷新二维码
          </span>
        ) : (
          <span className="ox-weixin-qr-placeholder">正在生成二维码…</span>
        )}
      </div>
      <div className="ox-weixin-scan-side">
        <h2 {...focusLanding}>打开微信扫一扫</h2>
        <p>扫码并确认后自动连接</p>
        <span className={`ox-weixin-chip${expired ? ' is-expired' : ''}`}>{qrChip(qr)}</span>
        <div className="ox-weixin-actions">
          <button type="button" className="ds-button ds-button-primary" onClick={onRefreshQr}>
            刷新二维码
          </button>
        </div>
      </div>
    </div>
  );
}

function StoppedView({ state, onStart, onRefreshQr, onStop }: { state: WeixinPageState } & ConnectionActions) {
  const failureLine = useFailureLine();
  const waiting = stopUnderWay(state);
  const disabled = !mayStartOrRescan(state);
  // A start refused until another connection is stopped: the stop it asks for is here, and it is
  // the button to press. Should that stop fail, the refusal's reason stays in the view's words, so
  // the card does not read as stopped and failing to stop at once.
  const stopOffered = state.stopAsked && !waiting;
  const reasonKept = stopOffered && state.failure === 'stop' && state.stopReason !== '';
  return (
    <div className="ox-weixin-view is-stopped">
      <h2 {...focusLanding}>{waiting ? '正在停止连接' : '连接已停止'}</h2>
      <p>
        {waiting
          ? '正在安全结束当前会话，请稍候'
          : reasonKept
            ? failureLine(FAILURE_TEXTS.start, state.stopReason)
            : '重新连接后，即可在微信中继续安排任务'}
      </p>
      <div className="ox-weixin-actions">
        <button type="button" className={`ds-button${stopOffered ? '' : ' ds-button-primary'}`} {...workingButton(disabled, onStart, waiting)}>
          {waiting ? '正在停止…' : '开始连接'}
        </button>
        <button type="button" className="ds-button" {...workingButton(disabled, onRefreshQr)}>
          重新扫码
        </button>
        {stopOffered ? (
          <button type="button" className="ds-button ds-button-primary" onClick={onStop}>
            停止连接
          </button>
        ) : null}
      </div>
    </div>
  );
}

/**
 * The connection card: the stage icon, the current view and the notice line. While connected the
 * stage icon is the view's status medallion, so the card shows one picture, not two.
 */
export function ConnectionCard({ state, ...actions }: { state: WeixinPageState } & ConnectionActions) {
  const failureLine = useFailureLine();
  const mark = state.status?.state ?? 'stopped';
  const connected = state.view === 'connected';
  const failed = state.failure !== null && noticeShown(state);
  return (
    <section className={`ox-weixin-card is-${mark}${failed ? ' is-failed' : ''}`} data-state={mark} data-view={state.view ?? undefined}>
      {connected ? (
        <span className="ox-weixin-stage is-connected">
          <StatusMedallion icon={MessageCircle} tone="ok" label="微信已连接" />
          <span className="ox-weixin-stage-check" aria-hidden="true">
            <Check strokeWidth={2.4} />
          </span>
        </span>
      ) : (
        <span className={`ox-weixin-stage${failed ? ' is-failed' : ''}`} aria-hidden="true">
          <MessageCircle strokeWidth={1.7} />
        </span>
      )}
      {connected ? <ConnectedView onStop={actions.onStop} /> : null}
      {state.view === 'scan' ? <ScanView state={state} onRefreshQr={actions.onRefreshQr} /> : null}
      {state.view === 'stopped' ? <StoppedView state={state} {...actions} /> : null}
      {noticeShown(state) ? (
        // One status line under the view; a failure reads as one, in the danger ink.
        <p role="status" className={`ox-weixin-notice${state.failure ? ' is-failure' : ''}`}>
          {state.failure ? failureLine(FAILURE_TEXTS[state.failure], state.notice) : state.notice}
        </p>
      ) : null}
    </section>
  );
}
