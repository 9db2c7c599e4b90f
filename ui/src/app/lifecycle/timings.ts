/** Every wait of the ChatGPT app lifecycle, so tests can shorten them. */
export interface LifecycleTimings {
  /** A update check that takes longer fails with "检查更新超时". */
  updateCheckTimeoutMs: number;
  /** After an update: this many checks, each followed by the pause, until the new build shows. */
  confirmTries: number;
  confirmPauseMs: number;
}

export const DEFAULT_LIFECYCLE_TIMINGS: LifecycleTimings = {
  updateCheckTimeoutMs: 15_000,
  confirmTries: 8,
  confirmPauseMs: 750,
};
