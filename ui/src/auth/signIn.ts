import type { ApiClient } from '../api';
import type { DetectedInstallation, FirstAccountData } from '../app/firstAccountData';
import { loadFirstAccountData } from '../app/firstAccountData';
import {
  deleteSavedLogin,
  installId,
  sameIdentifier,
  saveSavedLogin,
  stableDeviceId,
  withIdentifierFirst,
  writeLoginHistory,
  type DeviceSession,
  type SessionStore,
} from '../native';

export interface SignInForm {
  mode: 'login' | 'register';
  identifier: string;
  password: string;
  inviteCode: string;
  registrationCode: string;
  remember: boolean;
}

export interface SignInDeps {
  api: Pick<ApiClient, 'loginOrRegister' | 'logout' | 'getState' | 'getBillingPackages'>;
  store: Pick<SessionStore, 'save'>;
  /** Inside the window: saved passwords live in the keychain. */
  native: boolean;
  history: readonly string[];
  detect: () => Promise<DetectedInstallation>;
}

export interface SignedIn {
  session: DeviceSession;
  data: FirstAccountData;
  history: string[];
}

async function deviceIdForRegistration(): Promise<string | undefined> {
  try {
    const id = (await stableDeviceId()).trim();
    return id || undefined;
  } catch {
    return undefined;
  }
}

/**
 * Signs in or registers. A failure before the gateway answered leaves nothing behind; a failure
 * after it (account data, saved password, history) logs the new device out again, so no session
 * the user cannot use stays alive at the gateway.
 */
export async function signIn(form: SignInForm, deps: SignInDeps): Promise<SignedIn> {
  const identifier = form.identifier.trim();
  const detection = deps.detect();
  const register = form.mode === 'register';
  const stableId = register ? await deviceIdForRegistration() : undefined;

  const session = await deps.api.loginOrRegister({
    identifier,
    password: form.password,
    inviteCode: register ? form.inviteCode : undefined,
    installId: installId(),
    mode: form.mode,
    stableDeviceId: stableId,
    verificationCode: register ? form.registrationCode : undefined,
  });

  try {
    const data = await loadFirstAccountData(deps.api, session.deviceToken, detection);
    if (deps.native && !register) {
      if (form.remember) await saveSavedLogin(identifier, form.password);
      else if (deps.history.some((entry) => sameIdentifier(entry, identifier))) await deleteSavedLogin(identifier);
    }
    const history = withIdentifierFirst(deps.history, identifier);
    writeLoginHistory(history);
    await deps.store.save(session);
    return { session, data, history };
  } catch (error) {
    void deps.api.logout(session.deviceToken).catch(() => undefined);
    throw error;
  }
}
