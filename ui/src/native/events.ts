import { callBridge, type EventHandler, type UnlistenFn } from './native';

/** The two native progress events; both carry the request id the page chose. */
export const CODEX_INSTALL_PROGRESS = 'codex-install-progress';
export const CODEX_UPDATE_PROGRESS = 'codex-update-progress';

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
