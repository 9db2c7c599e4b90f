import { describe, expect, it } from 'vitest';
import { noticeShown, qrChip, qrImageSource, QR_START_FAILED } from './rules';

describe('QR picture and chip', () => {
  it('carries any SVG text whole inside one picture address', () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg"><text>#"\'%& 码</text></svg>';
    const source = qrImageSource(svg);
    expect(source).toMatch(/^data:image\/svg\+xml;charset=utf-8,[^#"<>\s]*$/);
    expect(decodeURIComponent(source.slice(source.indexOf(',') + 1))).toBe(svg);
  });

  it.each([
    [null, '正在生成'],
    ['wait', '等待扫码'],
    ['scaned', '等待扫码'],
    ['expired', '二维码已过期'],
  ])('reads %s as %s', (status, chip) => {
    const qr = status === null ? null : { status, qrContent: 'c', qrSvg: '', accountId: '', hasToken: false };
    expect(qrChip(qr)).toBe(chip);
  });
});

describe('notice line', () => {
  const qr = { status: 'wait', qrContent: 'c', qrSvg: '<svg/>', accountId: '', hasToken: false };
  const base = { view: 'scan' as const, qr: null, qrError: '', notice: '', status: null, stopping: false, failure: null };
  it.each([
    ['no notice', base, false],
    ['a notice', { ...base, notice: '正在生成二维码…' }, true],
    ['the running worker', { ...base, notice: 'x', status: { state: 'running' } }, false],
    // The QR frame already reads "二维码生成失败，请刷新二维码".
    ['the bare QR failure', { ...base, qrError: QR_START_FAILED, notice: QR_START_FAILED }, false],
    ['a QR failure with its own text', { ...base, qrError: 'iLink down', notice: 'iLink down' }, true],
    ['an old failure once a code is there', { ...base, qr, qrError: QR_START_FAILED, notice: QR_START_FAILED }, true],
    // The stopped view says a failed start in place of its own heading and text.
    ['a failed start in the stopped view', { ...base, view: 'stopped', notice: '启动失败', failure: 'start' }, false],
    ['a failed stop once another stop runs', { ...base, view: 'stopped', notice: '停止连接失败', failure: 'stop', stopping: true }, true],
  ] as const)('%s: %s', (_name, state, shown) => {
    expect(noticeShown(state as Parameters<typeof noticeShown>[0])).toBe(shown);
  });
});
