import { BatteryFull, BatteryLow, BatteryMedium, BatteryExclamationPoint, type LucideIcon } from 'lucide-react';
import { QUOTA_LABELS, quotaLevel, type QuotaLevel } from './quota';

const ICONS: Record<QuotaLevel, LucideIcon> = {
  empty: BatteryExclamationPoint,
  low: BatteryLow,
  moderate: BatteryMedium,
  enough: BatteryFull,
};

/** The quota level of the remaining calls, as a button that opens the quota page. */
export function QuotaBadge({ remaining, onOpen }: { remaining: number; onOpen: () => void }) {
  const level = quotaLevel(remaining);
  const Icon = ICONS[level];
  return (
    <button type="button" className={`ox-quota-badge is-${level}`} onClick={() => onOpen()}>
      <Icon size={16} strokeWidth={1.8} aria-hidden="true" />
      <span>{QUOTA_LABELS[level]}</span>
    </button>
  );
}
