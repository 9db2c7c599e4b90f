import { useCallback, useEffect, useRef, useState } from 'react';
import { isAuthFailure, type AccountState, type ApiClient, type BillingPackage } from '../api';
import { errorText, readLoginHistory, weixinConnectLogoutStop, type DeviceSession, type SessionStore } from '../native';
import { AccountSync } from './accountSync';
import { detectInstallation, loadFirstAccountData, type DetectedInstallation, type FirstAccountData } from './firstAccountData';

export const RESTORE_FAILED = '暂时无法连接，请检查网络后重试';
export const SIGN_OUT_BLOCKED = '微信连接尚未停止，请重试退出登录';

export interface SessionRoot {
  session: DeviceSession | null;
  accountState: AccountState | null;
  billingPackages: BillingPackage[];
  installation: DetectedInstallation | null;
  /** The restore card shows while this is true or while a restore error is set. */
  restoring: boolean;
  restoreError: string | null;
  retryRestore: () => void;
  loginHistory: string[];
  setLoginHistory: (history: string[]) => void;
  signedIn: (session: DeviceSession, data: FirstAccountData) => void;
  signingOut: boolean;
  signOutError: string | null;
  signOut: () => void;
  /** Reads the account state once and takes it; rejects with the failure. */
  refreshAccount: () => Promise<void>;
  /** Raised at every sign-out, so the sign-in card starts afresh. */
  cardGeneration: number;
}

/**
 * The owner of the session: restores a remembered one at start, takes a new one from the sign-in
 * card, keeps the account state fresh while signed in, and signs out.
 */
export function useSessionRoot(api: ApiClient, store: SessionStore): SessionRoot {
  const native = store.isNative();
  const [session, setSession] = useState<DeviceSession | null>(null);
  const [accountState, setAccountState] = useState<AccountState | null>(null);
  const [billingPackages, setBillingPackages] = useState<BillingPackage[]>([]);
  const [installation, setInstallation] = useState<DetectedInstallation | null>(null);
  // Outside the window the candidate is read at once; inside, the store is read first.
  const [candidate, setCandidate] = useState<DeviceSession | null>(() => (native ? null : store.restoreLocal()));
  const [loading, setLoading] = useState(native);
  const [restoring, setRestoring] = useState(native || candidate !== null);
  const [restoreError, setRestoreError] = useState<string | null>(null);
  const [retry, setRetry] = useState(0);
  const [loginHistory, setLoginHistory] = useState<string[]>(readLoginHistory);
  const [signingOut, setSigningOut] = useState(false);
  const [signOutError, setSignOutError] = useState<string | null>(null);
  const [cardGeneration, setCardGeneration] = useState(0);
  const signingOutRef = useRef(false);

  const signedIn = useCallback((next: DeviceSession, data: FirstAccountData) => {
    setSession(next);
    setAccountState(data.accountState);
    setBillingPackages(data.billingPackages);
    setInstallation(data.installation);
  }, []);

  useEffect(() => {
    if (!loading) return;
    let live = true;
    void store.restore().then((found) => {
      if (!live) return;
      setLoading(false);
      setCandidate(found);
      if (!found) setRestoring(false);
    });
    return () => {
      live = false;
    };
  }, [loading, store]);

  useEffect(() => {
    if (loading || !candidate) return;
    let live = true;
    setRestoring(true);
    setRestoreError(null);
    loadFirstAccountData(api, candidate.deviceToken, detectInstallation()).then(
      (data) => {
        if (!live) return;
        const restored = { ...candidate, accountEmail: data.accountState.accountEmail ?? candidate.accountEmail };
        setCandidate(null);
        setRestoring(false);
        signedIn(restored, data);
        void store.touch(restored);
      },
      (error: unknown) => {
        if (!live) return;
        setRestoring(false);
        if (isAuthFailure(error)) {
          setCandidate(null);
          void store.clear();
        } else {
          setRestoreError(RESTORE_FAILED);
        }
      },
    );
    return () => {
      live = false;
    };
  }, [api, candidate, loading, retry, signedIn, store]);

  useEffect(() => {
    if (!session) return;
    const sync = new AccountSync({ api, session, onState: setAccountState, touch: (s) => void store.touch(s) });
    sync.start();
    const onFocus = () => sync.focused();
    const onVisibility = () => {
      if (document.visibilityState === 'visible') sync.visible();
    };
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      sync.stop();
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [api, session, store]);

  const refreshAccount = useCallback(async () => {
    if (!session) return;
    const state = await api.getState(session.deviceToken);
    setAccountState(state);
  }, [api, session]);

  const signOut = useCallback(() => {
    if (signingOutRef.current || !session) return;
    signingOutRef.current = true;
    setSigningOut(true);
    setSignOutError(null);
    const token = session.deviceToken;
    const stopWeixin = native ? weixinConnectLogoutStop() : Promise.resolve(null);
    stopWeixin.then(
      () => {
        const logout = api.logout(token).catch(() => undefined);
        const cleared = store.clear();
        setSession(null);
        setAccountState(null);
        setBillingPackages([]);
        setInstallation(null);
        setCardGeneration((g) => g + 1);
        void Promise.all([logout, cleared]).finally(() => {
          signingOutRef.current = false;
          setSigningOut(false);
        });
      },
      (error: unknown) => {
        signingOutRef.current = false;
        setSigningOut(false);
        setSignOutError(errorText(error) || SIGN_OUT_BLOCKED);
      },
    );
  }, [api, native, session, store]);

  return {
    session,
    accountState,
    billingPackages,
    installation,
    restoring: restoring || loading,
    restoreError,
    retryRestore: () => setRetry((n) => n + 1),
    loginHistory,
    setLoginHistory,
    signedIn,
    signingOut,
    signOutError,
    signOut,
    refreshAccount,
    cardGeneration,
  };
}
