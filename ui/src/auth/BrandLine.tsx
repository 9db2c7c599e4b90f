/** The brand's line drawing; `breathing` adds the slow breathing animation. */
export function BrandLine({ className = '', breathing = false }: { className?: string; breathing?: boolean }) {
  return (
    <img
      className={`ox-brand-line${breathing ? ' ox-breathing' : ''} ${className}`.trim()}
      src="/assets/brand/oxtaven-line.svg"
      alt=""
      aria-hidden="true"
      draggable={false}
    />
  );
}
