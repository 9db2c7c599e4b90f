// A photograph of part of the window, decoded in the page, for the tests that measure colours from
// the pixels.
import type { Page } from 'playwright-core';

export interface Clip {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What `photograph` leaves in the page for the code that reads the picture there. */
export interface Photographed {
  __oxShot: {
    /** The picture, drawn at its own size. */
    context: CanvasRenderingContext2D;
    /** The picture's pixels per CSS pixel. */
    scale: number;
  };
  /** The WCAG relative luminance of an sRGB colour given in 0..255. */
  __oxLuminance(r: number, g: number, b: number): number;
}

/**
 * Photographs `clip` of the window and draws the picture on a canvas in the page, where the page's
 * own code reads it through `Photographed`: a picture read there needs no decoder here.
 */
export async function photograph(page: Page, clip: Clip): Promise<void> {
  const png = (await page.screenshot({ clip })).toString('base64');
  await page.evaluate(
    async ({ png, clip }) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d')!;
      context.drawImage(image, 0, 0);
      const channel = (c: number) => {
        const s = c / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      };
      const shown: Photographed = {
        __oxShot: { context, scale: image.naturalWidth / clip.width },
        __oxLuminance: (r, g, b) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b),
      };
      Object.assign(window, shown);
    },
    { png, clip },
  );
}
