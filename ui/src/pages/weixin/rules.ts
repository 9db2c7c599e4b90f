import type { WeixinConnectStatus, WeixinQrPayload, WeixinState } from '../../native';

/** What the connection card shows: the QR login, the running connection, or a stopped one. */
export type WeixinView = 'scan' | 'connected' | 'stopped';

/** The step whose failure the notice reports. */
export type WeixinFailure = 'load' | 'qr' | 'start' | 'confirmedStart' | 'stop';

/**
 * Each step's own failure text. A native failure reaches the page as a plain text in the native
 * side's Chinese, which the interface cannot put into the user's language, so the page says what
 * failed in its own words instead. So it does for an error object, which only a fault of the page
 * itself makes (an answer that is not what the command promises), whose message is the script
 * engine's English. Only a classified runtime failure keeps its own message.
 */
export const FAILURE_TEXTS: Record<WeixinFailure, string> = {
  load: '微信连接暂时不可用',
  qr: '二维码生成失败',
  start: '启动失败',
  confirmedStart: '微信已确认，但连接启动失败',
  stop: '停止连接失败',
};

/** States in which the worker is up or on its way up. */
export function isActiveState(state: WeixinState): boolean {
  return state === 'running' || state === 'starting' || state === 'retrying';
}

/**
 * Whether a failure still describes the connection, given a fresh status: the failure stays as long
 * as the view it sits on still does, the connected view while the worker is up and any other while
 * it is not. Once the status crosses over, the failure is old.
 */
export function failureStillTrue(view: WeixinView | null, state: WeixinState): boolean {
  return isActiveState(state) === (view === 'connected');
}

interface StopInputs {
  stopping: boolean;
  status: WeixinConnectStatus | null;
}

/** A stop is under way while the page waits for one or the worker still reports `stopping`. */
export function stopUnderWay({ stopping, status }: StopInputs): boolean {
  return stopping || status?.state === 'stopping';
}

/** Start and refresh wait for a running stop, and for a status that allows a start. */
export function mayStartOrRescan(inputs: StopInputs): boolean {
  return !stopUnderWay(inputs) && inputs.status?.canStart !== false;
}

/** The view a load settles on, from the fresh status and whether an account is linked. */
export function viewAfterLoad(state: WeixinState, hasToken: boolean): WeixinView {
  if (isActiveState(state)) return 'connected';
  return hasToken ? 'stopped' : 'scan';
}

/** A QR login still waiting for the user, so its state is worth asking again. */
export function qrPending(qr: WeixinQrPayload | null): qr is WeixinQrPayload {
  return qr !== null && qr.status !== 'confirmed' && qr.status !== 'expired';
}

/** No code could be made: the QR frame reports the failure in the code's place. */
export function qrFailed({ view, qr, qrError }: { view: WeixinView | null; qr: WeixinQrPayload | null; qrError: string }): boolean {
  return view === 'scan' && !qr?.qrSvg && qrError !== '';
}

interface NoticeInputs {
  status: WeixinConnectStatus | null;
  notice: string;
  failure: WeixinFailure | null;
}

/**
 * The notice line shows while there is a notice and the worker is not running; a failure shows
 * even then, since a stop that failed leaves the worker running.
 */
export function noticeShown(state: NoticeInputs): boolean {
  return state.notice !== '' && (state.failure !== null || state.status?.state !== 'running');
}

/** The chip under the QR code. */
export function qrChip(qr: WeixinQrPayload | null): string {
  if (qr?.status === 'expired') return '二维码已过期';
  return qr ? '等待扫码' : '正在生成';
}

/**
 * The QR code as a picture source. The SVG text comes from outside the page, so it is only ever
 * shown through an image, where nothing in it can run or reach the document.
 */
export function qrImageSource(svg: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}
