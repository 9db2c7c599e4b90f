import type { WeixinConnectStatus, WeixinQrPayload, WeixinState } from '../../native';

/** What the connection card shows: the QR login, the running connection, or a stopped one. */
export type WeixinView = 'scan' | 'connected' | 'stopped';

/** The step whose failure the page reports. */
export type WeixinFailure = 'start' | 'stop';

/** The heading of the stopped view over a failure's reason: it names what failed. */
export const FAILURE_HEADINGS: Record<WeixinFailure, string> = { start: '启动失败', stop: '停止连接失败' };

/** States in which the worker is up or on its way up. */
export function isActiveState(state: WeixinState): boolean {
  return state === 'running' || state === 'starting' || state === 'retrying';
}

/**
 * The page's failure text: an error object's own message, else the step's fallback. Native
 * commands fail with plain texts, so their failures show the fallback.
 */
export function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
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

/** The QR start's own failure text, when the failure brought none of its own. */
export const QR_START_FAILED = '二维码生成失败';

/** No code could be made: the QR frame reports the failure in the code's place. */
export function qrFailed({ view, qr, qrError }: { view: WeixinView | null; qr: WeixinQrPayload | null; qrError: string }): boolean {
  return view === 'scan' && !qr?.qrSvg && qrError !== '';
}

interface FailureInputs extends StopInputs {
  view: WeixinView | null;
  failure: WeixinFailure | null;
}

/**
 * The failed start or stop that the stopped view reports in place of its usual heading and text,
 * or null. A stop under way says what happens now instead.
 */
export function shownFailure(state: FailureInputs): WeixinFailure | null {
  return state.view === 'stopped' && !stopUnderWay(state) ? state.failure : null;
}

interface NoticeInputs extends FailureInputs {
  qr: WeixinQrPayload | null;
  qrError: string;
  notice: string;
}

/**
 * The notice line shows while there is a notice and the worker is not running, except where the
 * card already says it in full: the bare QR failure in the QR frame, a failure in the stopped view.
 */
export function noticeShown(state: NoticeInputs): boolean {
  if (!state.notice || state.status?.state === 'running' || shownFailure(state)) return false;
  return !(qrFailed(state) && state.notice === QR_START_FAILED);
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
