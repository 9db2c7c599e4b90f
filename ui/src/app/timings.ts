/** Every wait and period of the application root, so tests can shorten them. */
export interface RootTimings {
  /** Pause between the tries of the ChatGPT app detection at sign-in and restore. */
  detectionRetryMs: number;
  detectionTries: number;
  /** Periodic account refresh while the state stream is up, and while it is down. */
  refreshWhileStreamingMs: number;
  refreshWhileDisconnectedMs: number;
  reconnectFirstMs: number;
  reconnectMaxMs: number;
}

export const DEFAULT_ROOT_TIMINGS: RootTimings = {
  detectionRetryMs: 150,
  detectionTries: 3,
  refreshWhileStreamingMs: 30 * 60 * 1000,
  refreshWhileDisconnectedMs: 5 * 60 * 1000,
  reconnectFirstMs: 1000,
  reconnectMaxMs: 30_000,
};
