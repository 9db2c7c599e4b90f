import { beforeAll, describe, expect, it } from 'vitest';
import { PACKAGES, artwork, billExample } from './pictures';

const PNG = Buffer.from([0x89, 0x50, 0x4e, 0x47]);
const JPEG = Buffer.from([0xff, 0xd8, 0xff]);

describe('artwork', () => {
  let files: Map<string, Buffer>;
  beforeAll(() => void (files = artwork()), 120_000);

  it('draws every picture the pages show, in its format and size', () => {
    const png = (path: string) => {
      const file = files.get(path)!;
      expect(file.subarray(0, 4), path).toEqual(PNG);
      return [file.readUInt32BE(16), file.readUInt32BE(20)];
    };
    expect(png('/home-floral-background.png')).toEqual([1672, 941]);
    expect(png('/home-ambient-background.png')).toEqual([1672, 941]);
    expect(png('/assets/illustrations/wechat-pay.png')).toEqual([736, 740]);
    for (const pkg of PACKAGES) expect(png(`/assets/payments/bill-examples/${pkg}.png`)).toEqual([750, 640]);
    expect(files.get('/assets/wechat-support.jpg')!.subarray(0, 3)).toEqual(JPEG);
    expect(files.get('/assets/brand/oxtaven-line.svg')!.toString()).toMatch(/^<svg [^>]*width="600" height="600"/);
  });

  it('gives both payment QR paths of a package the same bytes, and each package its own picture', () => {
    const seen = new Set<string>();
    for (const pkg of PACKAGES) {
      const a = files.get(`/assets/payments/qr-codes/${pkg}.jpg`)!;
      const b = files.get(`/payments/wechat-qr-${pkg}.jpg`)!;
      expect(a.subarray(0, 3)).toEqual(JPEG);
      expect(Buffer.compare(a, b), pkg).toBe(0);
      seen.add(a.toString('base64'));
    }
    expect(seen.size).toBe(PACKAGES.length);
  });

  it('keeps every bar of a bill example inside its card', () => {
    // The card spans 30 px in from each edge; outside it only the grey page shows.
    PACKAGES.forEach((pkg, index) => {
      const c = billExample(pkg, index);
      const stray: string[] = [];
      for (let y = 0; y < c.height; y += 1)
        for (let x = 0; x < c.width; x += 1) {
          if (x >= 30 && x < c.width - 30 && y >= 30 && y < c.height - 30) continue;
          const i = (y * c.width + x) * 4;
          if (Math.round(c.data[i]) !== 242 || Math.round(c.data[i + 1]) !== 243) stray.push(`${x},${y}`);
        }
      expect(stray.slice(0, 3), pkg).toEqual([]);
    });
  }, 60_000);
});
