import { isLowLevel, type QuotaLevel } from '../shared';
import type { PageId } from './pages';

/** Whether the frame is in its full layout or the compact one of a home page not yet ready. */
export type HomeMode = 'compact' | 'ready';

export interface ToastInputs {
  reminderOn: boolean;
  level: QuotaLevel;
  /** The level the toast was last dismissed at, or null. */
  dismissed: QuotaLevel | null;
  page: PageId;
  homeMode: HomeMode;
}

export const lowQuotaToastShown = (x: ToastInputs): boolean =>
  x.reminderOn && isLowLevel(x.level) && x.dismissed !== x.level && x.page !== 'purchase' && x.homeMode === 'ready';

/** The dismissal record once the level is `level`: forgotten when the quota is no longer low. */
export const dismissalAfter = (level: QuotaLevel, dismissed: QuotaLevel | null): QuotaLevel | null =>
  isLowLevel(level) ? dismissed : null;
