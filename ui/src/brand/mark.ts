// The brand mark's drawing: eight petals around a small ring, stroked in a blue-to-violet line.
// The picture files are made from it at build time, and the breathing pictures draw it in place.

export type BrandColours = readonly [string, string];

/** The line's gradient, and the same colours greyed by 60 % for the failure pages. */
export const BRAND_COLOURS: BrandColours = ['#3b7bff', '#7b5cff'];
export const BRAND_COLOURS_DIMMED: BrandColours = ['#5f79ad', '#7367a8'];

/** The drawing's square view box, the line width and the petals around its centre. */
export const BRAND_SIZE = 600;
export const BRAND_STROKE_WIDTH = 14;
export const BRAND_RING_RADIUS = 45;
export const BRAND_PETALS = Array.from({ length: 8 }, (_, k) => ({
  rx: 54,
  ry: 150,
  transform: `rotate(${k * 45}) translate(0 -111)`,
}));
