import { Suspense, lazy, useCallback, useEffect, useMemo } from 'react';
import { RestoreCard, SignInCard, type SignedIn } from '../auth';
import { loadDictionaries } from '../i18n';
import { isNativeShell, watchDragRegions } from '../native';
import { useFocusGuard } from '../shared/focusLanding';
import { detectInstallation } from './firstAccountData';
import { createRootServices, type RootServices } from './services';
import { useSelfUpdate } from './selfUpdate';
import { useChatGptApp } from './lifecycle';
import { useSessionRoot } from './useSessionRoot';

// The pages, and the dictionaries that the settings page's language choice needs, are fetched once
// a session exists, while its account state is still being read.
const loadSignedInView = () => import('./SignedInView');
const SignedInView = lazy(loadSignedInView);

/** Removes a fragment from the window's address without a reload and scrolls to the top. */
function freshView(): void {
  if (window.location.hash) history.replaceState(history.state, '', window.location.pathname + window.location.search);
  window.scrollTo(0, 0);
}

/**
 * The application root: alive for the whole window. It owns the session and the self-update (its
 * checks run signed in or not) and shows the restore card, the sign-in card or the signed-in layout.
 */
export function App({ services }: { services?: RootServices }) {
  const { api, store } = useMemo(() => services ?? createRootServices(), [services]);
  const root = useSessionRoot(api, store);
  const { setLoginHistory, signedIn } = root;
  const chatGpt = useChatGptApp(api, root.session, root.installation, root.refreshAccount);
  const selfUpdate = useSelfUpdate();
  // Whatever a page does, the keyboard focus never falls to the page body.
  useFocusGuard();

  useEffect(() => (isNativeShell() ? watchDragRegions() : undefined), []);

  const signedInNow = root.session !== null;
  useEffect(() => {
    if (!signedInNow) return;
    freshView();
    void loadSignedInView();
    void loadDictionaries();
  }, [signedInNow]);

  const onSignedIn = useCallback(
    ({ session, data, history }: SignedIn) => {
      setLoginHistory(history);
      signedIn(session, data);
    },
    [setLoginHistory, signedIn],
  );

  if (root.session) {
    // Nothing is drawn until the account state is complete.
    if (!root.accountState?.usage || !root.accountState.referralInfo) return null;
    return (
      <Suspense fallback={null}>
        <SignedInView
          api={api}
          root={root}
          session={root.session}
          accountState={root.accountState}
          chatGpt={chatGpt}
          selfUpdate={selfUpdate}
        />
      </Suspense>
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
