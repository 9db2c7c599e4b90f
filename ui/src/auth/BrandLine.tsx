import { BrandDrawing } from '../brand/BrandDrawing';

/**
 * The brand's line drawing; `breathing` adds the slow breathing animation, for which the drawing is
 * made in place so that its line, not the element, fades.
 */
export function BrandLine({ className = '', breathing = false }: { className?: string; breathing?: boolean }) {
  if (breathing) return <BrandDrawing className={`ox-brand-line ox-breathing ${className}`.trim()} />;
  return (
    <img
      className={`ox-brand-line ${className}`.trim()}
      src="/assets/brand/oxtaven-line.svg"
      alt=""
      aria-hidden="true"
      draggable={false}
    />
  );
}
