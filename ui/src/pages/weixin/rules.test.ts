import { describe, expect, it } from 'vitest';
import { qrChip, qrImageSource } from './rules';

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
