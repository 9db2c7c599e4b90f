// The product's own artwork, drawn from code: the brand flower, the two backgrounds, the WeChat Pay
// mark, the bill examples, and stand-ins for the operator's payment and support QR pictures.
import { BRAND_COLOURS, BRAND_PETALS, BRAND_RING_RADIUS, BRAND_SIZE, BRAND_STROKE_WIDTH, type BrandColours } from '../src/brand/mark';
import { Canvas, mix, seeded, type Rgb } from './raster';

export const PACKAGES = ['starter-1000', 'standard-3000', 'pro-10000', 'metered-100', 'metered-200', 'metered-500', 'metered-1000'] as const;

const BLUE: Rgb = [47, 107, 255];
const VIOLET: Rgb = [123, 92, 255];
const GREEN: Rgb = [26, 173, 25];

/** Petal k of n as a curve: an ellipse `a` × `b` whose centre sits `d` out from the flower's centre. */
function petal(cx: number, cy: number, k: number, n: number, a: number, b: number, d: number, turn = 0) {
  const phi = (2 * Math.PI * k) / n + turn;
  return (t: number): [number, number] => {
    const th = 2 * Math.PI * t;
    const x = a * Math.cos(th);
    const y = -(d + b * Math.sin(th));
    return [cx + x * Math.cos(phi) - y * Math.sin(phi), cy + x * Math.sin(phi) + y * Math.cos(phi)];
  };
}

const circle = (cx: number, cy: number, r: number) => (t: number): [number, number] => [cx + r * Math.cos(2 * Math.PI * t), cy + r * Math.sin(2 * Math.PI * t)];

/** A line flower: `n` petals around a small ring, in a gradient from `from` to `to` across the petals. */
function flower(c: Canvas, cx: number, cy: number, size: number, n: number, width: number, from: Rgb, to: Rgb, alpha: number, turn = 0) {
  for (let k = 0; k < n; k += 1) {
    const tone = mix(from, to, k / Math.max(1, n - 1));
    c.stroke(petal(cx, cy, k, n, size * 0.18, size * 0.5, size * 0.37, turn), width, () => tone, alpha);
  }
  c.stroke(circle(cx, cy, size * 0.15), width, () => mix(from, to, 0.5), alpha);
}

/** The brand mark as SVG: eight petals around a ring, in a blue-to-violet gradient line. */
export function brandSvg([from, to]: BrandColours = BRAND_COLOURS): string {
  const petals = BRAND_PETALS.map((p) => `    <ellipse rx="${p.rx}" ry="${p.ry}" transform="${p.transform}"/>`).join('\n');
  const half = BRAND_SIZE / 2;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${BRAND_SIZE}" height="${BRAND_SIZE}" viewBox="0 0 ${BRAND_SIZE} ${BRAND_SIZE}" fill="none">
  <defs>
    <linearGradient id="ox-line" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="${from}"/>
      <stop offset="1" stop-color="${to}"/>
    </linearGradient>
  </defs>
  <g transform="translate(${half} ${half})" stroke="url(#ox-line)" stroke-width="${BRAND_STROKE_WIDTH}" stroke-linecap="round">
${petals}
    <circle r="${BRAND_RING_RADIUS}"/>
  </g>
</svg>
`;
}

/** The floral background: a pale wash with large, faint line flowers. */
export function floralBackground(width = 1672, height = 941): Canvas {
  const c = new Canvas(width, height);
  const top: Rgb = [246, 248, 255];
  const bottom: Rgb = [241, 238, 255];
  const gx = Float64Array.from({ length: width }, (_, x) => Math.exp(-(((x - width * 0.72) / (width * 0.3)) ** 2)));
  const gy = Float64Array.from({ length: height }, (_, y) => Math.exp(-(((y - height * 0.3) / (height * 0.4)) ** 2)));
  c.fill((x, y, out) => {
    const t = (x / width + y / height) / 2;
    const glow = gx[x] * gy[y];
    out[0] = top[0] + (bottom[0] - top[0]) * t - 10 * glow;
    out[1] = top[1] + (bottom[1] - top[1]) * t - 4 * glow;
    out[2] = top[2] + (bottom[2] - top[2]) * t;
    out[3] = 1;
  });
  const random = seeded(7);
  const spots: [number, number, number][] = [
    [0.82, 0.22, 0.62],
    [0.12, 0.86, 0.5],
    [0.55, 0.95, 0.3],
    [0.97, 0.8, 0.34],
    [0.3, 0.1, 0.22],
  ];
  for (const [fx, fy, fs] of spots) {
    const size = fs * height;
    flower(c, fx * width, fy * height, size, 8 + Math.floor(random() * 5), Math.max(2, size / 110), BLUE, VIOLET, 0.16, random() * Math.PI);
  }
  return c;
}

/** The ambient layer: soft blobs of colour, laid over the window with soft-light blending. */
export function ambientBackground(width = 1672, height = 941): Canvas {
  const c = new Canvas(width, height);
  const blobs: [number, number, number, Rgb][] = [
    [0.2, 0.25, 0.35, [122, 162, 255]],
    [0.78, 0.7, 0.4, [182, 156, 255]],
    [0.55, 0.15, 0.25, [143, 227, 212]],
  ];
  // Each blob's weight separates into a column factor and a row factor.
  const columns = blobs.map(([bx, , br]) => Float64Array.from({ length: width }, (_, x) => Math.exp(-(((x / width - bx) / br) ** 2))));
  const rows = blobs.map(([, by, br]) => Float64Array.from({ length: height }, (_, y) => Math.exp(-(((y / height - by) / (br * 1.4)) ** 2))));
  c.fill((x, y, out) => {
    out[0] = 250;
    out[1] = 250;
    out[2] = 255;
    blobs.forEach(([, , , tone], i) => {
      const w = columns[i][x] * rows[i][y] * 0.8;
      for (let ch = 0; ch < 3; ch += 1) out[ch] += (tone[ch] - out[ch]) * w;
    });
    out[3] = 1;
  });
  return c;
}

/** The WeChat Pay mark of the checkout: a green rounded square with a white ring and tick. */
export function wechatPayMark(width = 736, height = 740): Canvas {
  const c = new Canvas(width, height);
  c.roundRect(0, 0, width, height, 160, GREEN);
  const cx = width / 2;
  const cy = height / 2;
  c.stroke(circle(cx, cy, width * 0.3), 44, () => [255, 255, 255], 1);
  const tick = (t: number): [number, number] =>
    t < 0.4 ? [cx - 120 + 250 * t, cy + 250 * t] : [cx - 20 + ((t - 0.4) / 0.6) * 170, cy + 100 - ((t - 0.4) / 0.6) * 200];
  c.stroke(tick, 44, () => [255, 255, 255], 1);
  return c;
}

/** An example WeChat bill for a package: a receipt card whose amount bar grows with the package. */
export function billExample(pkg: string, index: number, width = 750, height = 640): Canvas {
  const c = new Canvas(width, height);
  c.clear([242, 243, 245]);
  c.roundRect(30, 30, width - 60, height - 60, 18, [255, 255, 255]);
  c.roundRect(width / 2 - 40, 70, 80, 80, 40, GREEN);
  c.roundRect(width / 2 - 120, 175, 240, 20, 10, [200, 202, 206]);
  const amount = 120 + index * 28;
  c.roundRect(width / 2 - amount / 2, 220, amount, 46, 12, [30, 30, 30]);
  const random = seeded(pkg.length * 31 + index);
  for (let row = 0; row < 6; row += 1) {
    const y = 320 + row * 44;
    c.roundRect(70, y, 110, 16, 8, [190, 192, 198]);
    // One draw for both the value's width and where it starts, so it ends at the card's inner edge.
    const value = 140 + random() * 120;
    c.roundRect(width - 70 - value, y, value, 16, 8, [150, 152, 158]);
  }
  return c;
}

/** A QR-like picture: three finder squares and a fixed pattern from `seed`; a stand-in for a real code. */
export function qrStandIn(seed: number, modules: number, moduleSize: number, margin: number, c?: Canvas, ox = 0, oy = 0): Canvas {
  const size = modules * moduleSize + margin * 2;
  const canvas = c ?? new Canvas(size, size);
  if (!c) canvas.clear([255, 255, 255]);
  const random = seeded(seed);
  const finder = (mx: number, my: number) => mx < 8 && my < 8 ? [mx, my] : mx >= modules - 8 && my < 8 ? [mx - (modules - 7), my] : mx < 8 && my >= modules - 8 ? [mx, my - (modules - 7)] : null;
  for (let my = 0; my < modules; my += 1)
    for (let mx = 0; mx < modules; mx += 1) {
      const f = finder(mx, my);
      let dark: boolean;
      if (f) {
        const [fx, fy] = f;
        const ring = Math.max(Math.abs(fx - 3), Math.abs(fy - 3));
        dark = fx >= 0 && fy >= 0 && fx < 7 && fy < 7 && ring !== 2;
      } else dark = random() < 0.48;
      if (dark) canvas.roundRect(ox + margin + mx * moduleSize, oy + margin + my * moduleSize, moduleSize, moduleSize, 0, [17, 17, 17]);
    }
  return canvas;
}

/** The support contact's card: a green header, the QR stand-in and a caption bar. */
export function supportCard(width = 820, height = 1212): Canvas {
  const c = new Canvas(width, height);
  c.clear([255, 255, 255]);
  c.roundRect(0, 0, width, 220, 0, GREEN);
  c.roundRect(width / 2 - 60, 50, 120, 120, 60, [255, 255, 255]);
  const modules = 37;
  const moduleSize = 16;
  const side = modules * moduleSize;
  qrStandIn(2024, modules, moduleSize, 0, c, (width - side) / 2, 300);
  c.roundRect(width / 2 - 200, 300 + side + 60, 400, 28, 14, [200, 202, 206]);
  c.roundRect(width / 2 - 140, 300 + side + 110, 280, 22, 11, [225, 226, 230]);
  return c;
}

/** Every generated file by its path in the web root. */
export function artwork(): Map<string, Buffer> {
  const files = new Map<string, Buffer>();
  files.set('/assets/brand/oxtaven-line.svg', Buffer.from(brandSvg()));
  files.set('/home-floral-background.png', floralBackground().png());
  files.set('/home-ambient-background.png', ambientBackground().png());
  files.set('/assets/illustrations/wechat-pay.png', wechatPayMark().png());
  files.set('/assets/wechat-support.jpg', supportCard().jpeg(88));
  PACKAGES.forEach((pkg, index) => {
    files.set(`/assets/payments/bill-examples/${pkg}.png`, billExample(pkg, index).png());
    // One encoding serves both paths, so the two pictures are the same bytes.
    const qr = qrStandIn(101 + index, 29, 12, 21).jpeg(92);
    files.set(`/assets/payments/qr-codes/${pkg}.jpg`, qr);
    files.set(`/payments/wechat-qr-${pkg}.jpg`, qr);
  });
  return files;
}
