// A small RGBA canvas for drawing the artwork: soft gradients and anti-aliased strokes, written
// out as PNG (zlib from Node) or baseline JPEG (Debian's cjpeg).
import { execFileSync } from 'node:child_process';
import { crc32, deflateSync } from 'node:zlib';

export type Rgb = readonly [number, number, number];

export class Canvas {
  readonly data: Float32Array;

  constructor(
    readonly width: number,
    readonly height: number,
  ) {
    this.data = new Float32Array(width * height * 4);
  }

  /** Paints every pixel one opaque colour. */
  clear(colour: Rgb): void {
    for (let i = 0; i < this.data.length; i += 4) this.data.set([colour[0], colour[1], colour[2], 1], i);
  }

  /** Fills every pixel from `shade(x, y, out)`, which sets out to [r, g, b, a] (channels 0..255, a 0..1). */
  fill(shade: (x: number, y: number, out: number[]) => void): void {
    const out = [0, 0, 0, 1];
    for (let y = 0; y < this.height; y += 1)
      for (let x = 0; x < this.width; x += 1) {
        shade(x, y, out);
        const i = (y * this.width + x) * 4;
        this.data[i] = out[0];
        this.data[i + 1] = out[1];
        this.data[i + 2] = out[2];
        this.data[i + 3] = out[3];
      }
  }

  /** Paints `colour` over a pixel with coverage `alpha` (source-over). */
  blend(x: number, y: number, colour: Rgb, alpha: number): void {
    if (x < 0 || y < 0 || x >= this.width || y >= this.height || alpha <= 0) return;
    const i = (y * this.width + x) * 4;
    const d = this.data;
    const a = Math.min(1, alpha);
    const outA = a + d[i + 3] * (1 - a);
    if (outA <= 0) return;
    for (let c = 0; c < 3; c += 1) d[i + c] = (colour[c] * a + d[i + c] * d[i + 3] * (1 - a)) / outA;
    d[i + 3] = outA;
  }

  /** A soft round dab of radius `r` (anti-aliased edge). */
  dab(cx: number, cy: number, r: number, colour: Rgb, alpha: number): void {
    const x0 = Math.floor(cx - r - 1);
    const y0 = Math.floor(cy - r - 1);
    for (let y = y0; y <= cy + r + 1; y += 1)
      for (let x = x0; x <= cx + r + 1; x += 1) {
        const d = Math.hypot(x + 0.5 - cx, y + 0.5 - cy);
        const cover = Math.min(1, Math.max(0, r - d + 0.5));
        if (cover > 0) this.blend(x, y, colour, alpha * cover);
      }
  }

  /** Strokes the curve `point(t)` for t in 0..1 with a line `width` wide, coloured by `colour(t)`. */
  stroke(point: (t: number) => [number, number], width: number, colour: (t: number) => Rgb, alpha: number): void {
    // Coverage is gathered first (the largest per pixel, in a buffer over the curve's bounds), so
    // overlapping dabs never darken the line.
    const r = width / 2;
    const samples: [number, number][] = [];
    let length = 0;
    for (let s = 0; s <= 64; s += 1) {
      samples.push(point(s / 64));
      if (s > 0) length += Math.hypot(samples[s][0] - samples[s - 1][0], samples[s][1] - samples[s - 1][1]);
    }
    const pad = r + 2;
    const x0 = Math.max(0, Math.floor(Math.min(...samples.map((p) => p[0])) - pad));
    const y0 = Math.max(0, Math.floor(Math.min(...samples.map((p) => p[1])) - pad));
    const x1 = Math.min(this.width - 1, Math.ceil(Math.max(...samples.map((p) => p[0])) + pad));
    const y1 = Math.min(this.height - 1, Math.ceil(Math.max(...samples.map((p) => p[1])) + pad));
    if (x1 < x0 || y1 < y0) return;
    const bw = x1 - x0 + 1;
    const cover = new Float32Array(bw * (y1 - y0 + 1));
    const at = new Float32Array(cover.length);
    const n = Math.max(16, Math.ceil(length / Math.max(0.5, r / 3)));
    for (let s = 0; s <= n; s += 1) {
      const t = s / n;
      const [cx, cy] = point(t);
      for (let y = Math.max(y0, Math.floor(cy - r - 1)); y <= Math.min(y1, cy + r + 1); y += 1)
        for (let x = Math.max(x0, Math.floor(cx - r - 1)); x <= Math.min(x1, cx + r + 1); x += 1) {
          const c = Math.min(1, Math.max(0, r - Math.hypot(x + 0.5 - cx, y + 0.5 - cy) + 0.5));
          const k = (y - y0) * bw + (x - x0);
          if (c > cover[k]) {
            cover[k] = c;
            at[k] = t;
          }
        }
    }
    for (let k = 0; k < cover.length; k += 1)
      if (cover[k] > 0) this.blend(x0 + (k % bw), y0 + Math.floor(k / bw), colour(at[k]), alpha * cover[k]);
  }

  /** A filled rectangle with rounded corners of radius `r`. */
  roundRect(x0: number, y0: number, w: number, h: number, r: number, colour: Rgb, alpha = 1): void {
    for (let y = Math.floor(y0); y < y0 + h; y += 1)
      for (let x = Math.floor(x0); x < x0 + w; x += 1) {
        const dx = Math.max(x0 + r - (x + 0.5), 0, x + 0.5 - (x0 + w - r));
        const dy = Math.max(y0 + r - (y + 0.5), 0, y + 0.5 - (y0 + h - r));
        const cover = Math.min(1, Math.max(0, r - Math.hypot(dx, dy) + 0.5));
        this.blend(x, y, colour, alpha * cover);
      }
  }

  private bytes(channels: 3 | 4): Buffer {
    const out = Buffer.alloc(this.width * this.height * channels);
    for (let p = 0; p < this.width * this.height; p += 1)
      for (let c = 0; c < channels; c += 1) {
        const v = c === 3 ? this.data[p * 4 + 3] * 255 : this.data[p * 4 + c];
        out[p * channels + c] = Math.max(0, Math.min(255, Math.round(v)));
      }
    return out;
  }

  /** The canvas as a PNG (8-bit RGBA, no filter). */
  png(): Buffer {
    const raw = this.bytes(4);
    const stride = this.width * 4;
    const rows = Buffer.alloc((stride + 1) * this.height);
    for (let y = 0; y < this.height; y += 1) raw.copy(rows, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
    const header = Buffer.alloc(13);
    header.writeUInt32BE(this.width, 0);
    header.writeUInt32BE(this.height, 4);
    header.set([8, 6, 0, 0, 0], 8);
    return Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', header),
      chunk('IDAT', deflateSync(rows, { level: 6 })),
      chunk('IEND', Buffer.alloc(0)),
    ]);
  }

  /** The canvas over white as a baseline JPEG. */
  jpeg(quality = 90, cjpeg = '/usr/bin/cjpeg'): Buffer {
    const rgba = this.bytes(4);
    const rgb = Buffer.alloc(this.width * this.height * 3);
    for (let p = 0; p < this.width * this.height; p += 1) {
      const a = rgba[p * 4 + 3] / 255;
      for (let c = 0; c < 3; c += 1) rgb[p * 3 + c] = Math.round(rgba[p * 4 + c] * a + 255 * (1 - a));
    }
    const ppm = Buffer.concat([Buffer.from(`P6\n${this.width} ${this.height}\n255\n`), rgb]);
    return execFileSync(cjpeg, ['-quality', String(quality), '-optimize'], { input: ppm, maxBuffer: 64 * 1024 * 1024 });
  }
}

function chunk(type: string, body: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(body.length);
  const typed = Buffer.concat([Buffer.from(type, 'ascii'), body]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

export const mix = (a: Rgb, b: Rgb, t: number): Rgb => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];

/** A small deterministic random source, so every build draws the same pictures. */
export function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
