import type { LucideIcon } from 'lucide-react';

/** A decorative square holding one line icon; `className` adds classes of its own. */
export function IconTile({ icon: Icon, tone, className }: { icon: LucideIcon; tone: string; className?: string }) {
  return (
    <span className={`ox-icon-tile is-${tone}${className ? ` ${className}` : ''}`} aria-hidden="true">
      <Icon strokeWidth={1.75} />
    </span>
  );
}

/** A round status picture with a spoken label. */
export function StatusMedallion({ icon: Icon, tone, label }: { icon: LucideIcon; tone: 'accent' | 'ok' | 'warn'; label: string }) {
  return (
    <span role="img" aria-label={label} className={`ox-status-medallion is-${tone}`}>
      <Icon strokeWidth={1.6} aria-hidden="true" />
    </span>
  );
}
