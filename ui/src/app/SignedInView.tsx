import type { AccountState, ApiClient } from '../api';
import type { DeviceSession } from '../native';
import { SelfUpdateCard, SelfUpdateVersionButton, showsSelfUpdateCard, SignedInLayout } from '../frame';
import { AccountChoiceCard, AccountLine } from '../shared/chatGptAccount';
import { ChatGptAccountDialogs } from './ChatGptAccountDialogs';
import type { ChatGptApp } from './lifecycle';
import type { SelfUpdateView } from './selfUpdate';
import type { SessionRoot } from './useSessionRoot';

export interface SignedInViewProps {
  api: ApiClient;
  root: SessionRoot;
  session: DeviceSession;
  accountState: AccountState;
  chatGpt: ChatGptApp;
  selfUpdate: SelfUpdateView;
}

/**
 * Everything drawn once signed in: the layout with its pages and the slots the root's owners fill.
 * It is a chunk of its own, so the start view (restore or sign-in) does not wait for the pages.
 */
export default function SignedInView({ api, root, session, accountState, chatGpt, selfUpdate }: SignedInViewProps) {
  return (
    <SignedInLayout
      api={api}
      session={session}
      accountState={accountState}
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
