import { describe, expect, it } from 'vitest';
import { failureStillTrue, noticeShown, qrChip, qrImageSource } from './rules';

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
  const base = { notice: '', status: null, failure: null };
  it.each([
    ['no notice', base, false],
    ['a notice', { ...base, notice: '正在生成二维码…' }, true],
    ['the running worker', { ...base, notice: 'x', status: { state: 'running' } }, false],
    // A stop that failed leaves the worker running, and says so.
    ['a failed stop beside the running worker', { ...base, notice: '停止连接失败', failure: 'stop', status: { state: 'running' } }, true],
    ['a failed QR start', { ...base, notice: '二维码生成失败', failure: 'qr' }, true],
  ] as const)('%s: %s', (_name, state, shown) => {
    expect(noticeShown(state as Parameters<typeof noticeShown>[0])).toBe(shown);
  });
});

describe('failure text', () => {
  it.each([
    ['connected', 'running', true],
    ['connected', 'retrying', true],
    ['connected', 'stopped', false],
    ['stopped', 'stopped', true],
    ['stopped', 'error', true],
    ['stopped', 'running', false],
    ['scan', 'stopped', true],
    [null, 'stopped', true],
  ] as const)('a failure on the %s view while the worker reports %s still holds: %s', (view, state, holds) => {
    expect(failureStillTrue(view, state)).toBe(holds);
  });
});
