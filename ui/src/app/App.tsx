import { useCallback, useEffect, useMemo } from 'react';
import { RestoreCard, SignInCard, type SignedIn } from '../auth';
import { isNativeShell, watchDragRegions } from '../native';
import { detectInstallation } from './firstAccountData';
import { createRootServices, type RootServices } from './services';
import { SignedInView } from './SignedInView';
import { useSessionRoot } from './useSessionRoot';

/**
 * The application root: alive for the whole window. It owns the session and shows the restore
 * card, the sign-in card or the signed-in content.
 */
export function App({ services }: { services?: RootServices }) {
  const { api, store } = useMemo(() => services ?? createRootServices(), [services]);
  const root = useSessionRoot(api, store);
  const { setLoginHistory, signedIn } = root;

  useEffect(() => (isNativeShell() ? watchDragRegions() : undefined), []);

  const onSignedIn = useCallback(
    ({ session, data, history }: SignedIn) => {
      setLoginHistory(history);
      signedIn(session, data);
    },
    [setLoginHistory, signedIn],
  );

  if (root.session) {
    return (
      <SignedInView
        session={root.session}
        accountState={root.accountState}
        signingOut={root.signingOut}
        signOutError={root.signOutError}
        onSignOut={root.signOut}
      />
    );
  }
  if (root.restoring || root.restoreError !== null) {
    return <RestoreCard error={root.restoring ? null : root.restoreError} onRetry={root.retryRestore} />;
  }
  return (
    <SignInCard
      key={root.cardGeneration}
      api={api}
      store={store}
      history={root.loginHistory}
      detect={detectInstallation}
      onSignedIn={onSignedIn}
    />
  );
}
