import { callBridge, type EventHandler, type UnlistenFn } from './native';

/** The two native progress events; both carry the request id the page chose. */
export const CODEX_INSTALL_PROGRESS = 'codex-install-progress';
export const CODEX_UPDATE_PROGRESS = 'codex-update-progress';

/** Payload of `codex-install-progress`; phases "preparing", "downloading", "verifying", "installing". */
export interface CodexInstallProgress {
  requestId: string;
  phase: string;
  downloadedBytes: number;
  totalBytes: number | null;
}

/** Payload of `codex-update-progress`; phases "downloading", "installing", "configuring". */
export interface CodexUpdateProgress {
  requestId: string;
  phase: string;
  downloadedBytes: number | null;
  totalBytes: number | null;
  resumedBytes: number | null;
}

/**
 * Subscribes to a native event from any source. The handler receives {event, id, payload}.
 * Resolves with the unsubscribe action, which may be called more than once (install and update
 * flows unsubscribe on every way out).
 */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const unlisten = await callBridge((bridge) => bridge.listen(event, handler as EventHandler));
  let subscribed = true;
  return () => {
    if (!subscribed) return;
    subscribed = false;
    unlisten();
  };
}
