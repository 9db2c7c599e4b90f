import { useId } from 'react';
import { BRAND_COLOURS, BRAND_PETALS, BRAND_RING_RADIUS, BRAND_SIZE, BRAND_STROKE_WIDTH, type BrandColours } from './mark';

/**
 * The brand drawing in place rather than as a picture file, for the pictures that breathe: its line
 * fades through its gradient's stop opacity, which follows --ox-breath. A fading element would be
 * painted into a layer of its own at every breath, which costs several times more where the view
 * is painted in software.
 */
export function BrandDrawing({ className, colours = BRAND_COLOURS }: { className: string; colours?: BrandColours }) {
  const gradient = `ox-brand-gradient-${useId().replace(/[^A-Za-z0-9_-]/g, '')}`;
  const [from, to] = colours;
  const half = BRAND_SIZE / 2;
  return (
    <svg className={`ox-brand-drawing ${className}`} viewBox={`0 0 ${BRAND_SIZE} ${BRAND_SIZE}`} fill="none" aria-hidden="true">
      <defs>
        <linearGradient id={gradient} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor={from} />
          <stop offset="1" stopColor={to} />
        </linearGradient>
      </defs>
      <g transform={`translate(${half} ${half})`} stroke={`url(#${gradient})`} strokeWidth={BRAND_STROKE_WIDTH} strokeLinecap="round">
        {BRAND_PETALS.map((petal) => (
          <ellipse key={petal.transform} rx={petal.rx} ry={petal.ry} transform={petal.transform} />
        ))}
        <circle r={BRAND_RING_RADIUS} />
      </g>
    </svg>
  );
}
