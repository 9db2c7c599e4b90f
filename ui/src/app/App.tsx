import { useCallback, useEffect, useMemo } from 'react';
import { RestoreCard, SignInCard, type SignedIn } from '../auth';
import { SelfUpdateCard, SelfUpdateVersionButton, showsSelfUpdateCard, SignedInLayout } from '../frame';
import { isNativeShell, watchDragRegions } from '../native';
import { AccountChoiceCard, AccountLine } from '../shared/chatGptAccount';
import { detectInstallation } from './firstAccountData';
import { createRootServices, type RootServices } from './services';
import { useSelfUpdate } from './selfUpdate';
import { ChatGptAccountDialogs } from './ChatGptAccountDialogs';
import { useChatGptApp } from './lifecycle';
import { useSessionRoot } from './useSessionRoot';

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

  useEffect(() => (isNativeShell() ? watchDragRegions() : undefined), []);

  const signedInNow = root.session !== null;
  useEffect(() => {
    if (signedInNow) freshView();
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
      <SignedInLayout
        api={api}
        session={root.session}
        accountState={root.accountState}
        billingPackages={root.billingPackages}
        home={{
          ...chatGpt.home,
          accountLine: <AccountLine account={chatGpt.account} onSwitch={chatGpt.onSwitchAccount} onDismissOffline={chatGpt.onDismissOffline} />,
        }}
        accountDialogs={<ChatGptAccountDialogs app={chatGpt} />}
        accountCard={
          <AccountChoiceCard
            account={chatGpt.account}
            onSwitch={chatGpt.onSwitchAccount}
            onManage={chatGpt.onManageOwnAccount}
            onDismissOffline={chatGpt.onDismissOffline}
          />
        }
        onWeixinRuntimeMissing={chatGpt.onWeixinRuntimeMissing}
        signingOut={root.signingOut}
        signOutError={root.signOutError}
        onSignOut={root.signOut}
        onRefreshAccount={root.refreshAccount}
        weixinResumeCount={chatGpt.weixinResumeCount}
        selfUpdate={selfUpdate}
        selfUpdateCard={
          showsSelfUpdateCard(selfUpdate.state) ? (
            <SelfUpdateCard state={selfUpdate.state} onInstall={selfUpdate.install} onDefer={selfUpdate.defer} />
          ) : undefined
        }
        versionButton={<SelfUpdateVersionButton state={selfUpdate.state} onCheck={selfUpdate.check} />}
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
