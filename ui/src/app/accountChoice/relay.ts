import { removeLegacySystemProxy, writeSystemProxyOutcome, type LocaleRelay } from '../../native';
import type { AccountChoiceNative } from './native';

/** The relay port on the gateway host. */
export const RELAY_PORT = 8443;

export const relayDescriptorFor = (host: string): LocaleRelay => ({ host, port: RELAY_PORT, secure: true });

/**
 * Switches the locale relay on for `host`: the helper's agent first (it registers the helper),
 * then one reconciliation, then the local records. The interface never switches it off. Failures
 * are silent: the relay is a convenience, and opening ChatGPT goes on without it.
 */
export async function switchRelayOn(native: Pick<AccountChoiceNative, 'setSystemProxyAgent' | 'setSystemProxy'>, host: string): Promise<void> {
  removeLegacySystemProxy();
  try {
    await native.setSystemProxyAgent(host, true);
    const status = await native.setSystemProxy(host, true);
    writeSystemProxyOutcome(host, String(status), true);
  } catch {
    // nothing is shown; the next open tries again
  }
}
