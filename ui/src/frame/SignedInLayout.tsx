import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import type { AccountState, ApiClient, BillingPackage } from '../api';
import { retryLanguage, setSidebarVisible } from '../appearance';
import { DRAG_REGION_ATTRIBUTE, type DeviceSession } from '../native';
import type { SelfUpdateView } from '../app/selfUpdate';
import { HelpPage } from '../pages/help';
import { HomePage, type HomePageProps } from '../pages/home';
import { OrdersPage } from '../pages/orders';
import { PurchasePage } from '../pages/purchase';
import { QuotaPage } from '../pages/quota';
import { ReferralPage } from '../pages/referral';
import { SettingsPage } from '../pages/settings';
import { WeixinPage } from '../pages/weixin';
import { LowQuotaToast, focusHome, isLowLevel, lowQuotaReminderOn, quotaLevel, setLowQuotaReminder, type QuotaLevel } from '../shared';
import { AccountEntry } from './AccountEntry';
import { copyToClipboard } from './clipboard';
import { lowQuotaToastShown, type HomeMode } from './lowQuota';
import { type HelpContext, type Navigate, type PageId } from './pages';
import { Sidebar } from './Sidebar';
import { SignOutDialog } from './SignOutDialog';
import { firstUnreadId } from './supportPolling';
import { useSupportRequests } from './useSupportRequests';
import { usePaymentOrders } from './usePaymentOrders';

/** The home page's inputs and actions as the application root holds them (navigate is the frame's). */
export type HomeInputs = Omit<HomePageProps, 'navigate' | 'usage' | 'creditGrants' | 'referralInfo'>;

/**
 * What the application root hands the signed-in layout. The account state is complete (usage and
 * referral info present). Slots stay empty until their owners exist: `selfUpdateCard` and
 * `versionButton` (the self-update), `accountDialogs` (the Codex account choice's dialogs).
 */
export interface SignedInLayoutProps {
  api: ApiClient;
  session: DeviceSession;
  accountState: AccountState;
  billingPackages: BillingPackage[];
  home: HomeInputs;
  signingOut: boolean;
  signOutError: string | null;
  onSignOut: () => void;
  /** Reads the account state once; rejects with the failure. */
  onRefreshAccount: () => Promise<void>;
  /** Raised by the root whenever the WeChat connection was resumed after a repair. */
  weixinResumeCount: number;
  /** The self-update's state and actions, for the settings page's version row. */
  selfUpdate?: SelfUpdateView;
  /** Marks the WeChat runtime as missing, so the home page offers the ChatGPT repair. */
  onWeixinRuntimeMissing?: () => void;
  selfUpdateCard?: ReactNode;
  versionButton?: ReactNode;
  accountDialogs?: ReactNode;
  /** The Codex account choice card the settings page shows. */
  accountCard?: ReactNode;
  /** Support-request poll period; tests shorten it. */
  supportPollMs?: number;
}

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };

/**
 * The signed-in window: sidebar beside the content area, the page choice, the support-request
 * polling, the sign-out confirmation and the low-quota toast. Dropped at sign-out, so everything
 * it holds starts afresh at the next sign-in.
 */
export function SignedInLayout(props: SignedInLayoutProps) {
  const { accountState, session } = props;
  const usage = accountState.usage;
  const [page, setPage] = useState<PageId>(() => (props.weixinResumeCount > 0 ? 'weixin' : 'home'));
  const [navigated, setNavigated] = useState(false);
  const [helpContext, setHelpContext] = useState<HelpContext | null>(null);
  const [confirmSignOut, setConfirmSignOut] = useState(false);
  const [reminderOn, setReminderOn] = useState(lowQuotaReminderOn);
  const [dismissed, setDismissed] = useState<QuotaLevel | null>(null);
  const support = useSupportRequests(props.api, session.deviceToken, props.supportPollMs);
  const resumeSeen = useRef(props.weixinResumeCount);
  const payments = usePaymentOrders(props.api, session.deviceToken, props.onRefreshAccount);
  const forgetResumed = payments.navigated;

  const navigate: Navigate = useCallback((next, help) => {
    // A language whose texts failed to come is fetched again as the user moves on.
    retryLanguage();
    forgetResumed();
    setNavigated(true);
    setPage(next);
    setHelpContext(next === 'help' ? (help ?? { topic: 'other' }) : null);
  }, [forgetResumed]);

  useEffect(() => {
    if (props.weixinResumeCount > resumeSeen.current) setPage('weixin');
    resumeSeen.current = props.weixinResumeCount;
  }, [props.weixinResumeCount]);

  useEffect(() => {
    setSidebarVisible(true);
    return () => setSidebarVisible(false);
  }, []);

  const level = quotaLevel(usage.monthlyRemainingCalls);
  useEffect(() => {
    if (!isLowLevel(level)) setDismissed(null);
  }, [level]);

  const homeMode: HomeMode = page === 'home' && props.home.homeState !== 'ready' ? 'compact' : 'ready';
  const showToast = lowQuotaToastShown({ reminderOn, level, dismissed, page, homeMode });
  const email = accountState.accountEmail ?? session.accountEmail ?? null;

  const pageView = (() => {
    const common = { usage, navigate };
    switch (page) {
      case 'home':
        return (
          <HomePage
            {...props.home}
            usage={usage}
            creditGrants={accountState.creditGrants}
            referralInfo={accountState.referralInfo}
            navigate={navigate}
          />
        );
      case 'purchase': {
        // A resumed order opens at its payment step, in a page of its own; otherwise the page opens
        // at the list, with the current order unless that is paid and the user has moved on.
        const { resumed, current } = payments;
        const existing = resumed?.order ?? (current && !(navigated && current.status === 'paid') ? current : null);
        return (
          <PurchasePage
            key={resumed ? `resumed-${resumed.serial}` : 'packages'}
            {...common}
            packages={props.billingPackages}
            initialStep={resumed ? 'payment' : 'packages'}
            existingOrder={existing}
            onCreateOrder={payments.onCreateOrder}
            onSubmitProof={payments.onSubmitProof}
            onRefreshOrder={payments.onRefreshOrder}
            onDeferOrder={payments.onDeferOrder}
            onRefreshQuota={props.onRefreshAccount}
          />
        );
      }
      case 'quota':
        return <QuotaPage {...common} quotaDetails={accountState.quotaDetails} creditGrants={accountState.creditGrants} onRefresh={props.onRefreshAccount} />;
      case 'orders':
        return (
          <OrdersPage
            {...common}
            packages={props.billingPackages}
            onGetOrders={payments.onGetOrders}
            onDeleteOrders={payments.onDeleteOrders}
            onResumeOrder={(order) => payments.onResumeOrder(order, () => navigate('purchase'))}
          />
        );
      case 'referral':
        return <ReferralPage {...common} referralInfo={accountState.referralInfo} copyToClipboard={copyToClipboard} />;
      case 'weixin':
        return (
          <WeixinPage
            {...common}
            deviceToken={session.deviceToken}
            onRuntimeMissing={() => {
              props.onWeixinRuntimeMissing?.();
              navigate('home');
            }}
          />
        );
      case 'help':
        return (
          <HelpPage
            key={JSON.stringify(helpContext)}
            {...common}
            help={helpContext ?? { topic: 'other' }}
            onSubmit={(request) => props.api.submitSupportRequest(session.deviceToken, request)}
            onGetMyRequests={() => props.api.getMySupportRequests(session.deviceToken)}
            onReplyToRequest={(id, text) => props.api.replyToSupportRequest(session.deviceToken, id, text)}
            onDeleteRequest={support.remove}
            onMarkRead={support.markRead}
            pollMs={props.supportPollMs}
          />
        );
      case 'settings':
        return (
          <SettingsPage
            {...common}
            accountEmail={email}
            reminderOn={reminderOn}
            onToggleReminder={() => {
              setLowQuotaReminder(!reminderOn);
              setReminderOn(!reminderOn);
            }}
            onLogout={props.onSignOut}
            isLoggingOut={props.signingOut}
            selfUpdate={props.selfUpdate}
            accountCard={props.accountCard}
          />
        );
    }
  })();

  return (
    <main className={`ox-shell${homeMode === 'compact' ? ' is-compact-home' : ''}`} data-page={page}>
      <div className="ox-shell-aura ds-aura--primary" aria-hidden="true" />
      <div className="ox-shell-aura ds-aura--secondary" aria-hidden="true" />
      <div className="ox-shell-aura ds-aura--tertiary" aria-hidden="true" />
      <Sidebar
        page={page}
        onNavigate={(next) => navigate(next)}
        signOutError={props.signOutError}
        footer={
          <>
            {props.selfUpdateCard}
            <AccountEntry
              email={email}
              unread={support.unread}
              signingOut={props.signingOut}
              onSettings={() => navigate('settings')}
              onMessages={() => navigate('help', { topic: 'quota', feedback: true, requestId: firstUnreadId(support.list) })}
              onSignOut={() => setConfirmSignOut(true)}
            />
            {homeMode !== 'compact' && !props.selfUpdateCard ? props.versionButton : null}
          </>
        }
      />
      <div className="ox-content" {...focusHome}>
        <div className="ox-drag-strip" {...dragRegion} />
        {/* Above the page, in its flow: the reminder pushes the page down rather than cover any of it. */}
        {showToast ? (
          <LowQuotaToast
            level={level as 'low' | 'empty'}
            remaining={usage.monthlyRemainingCalls}
            onPurchase={() => navigate('purchase')}
            onDismiss={() => setDismissed(level)}
          />
        ) : null}
        {pageView}
        {props.accountDialogs}
      </div>
      <div className="ox-shell-grain" aria-hidden="true" />
      {confirmSignOut ? (
        <SignOutDialog
          onCancel={() => setConfirmSignOut(false)}
          onConfirm={() => {
            setConfirmSignOut(false);
            props.onSignOut();
          }}
        />
      ) : null}
    </main>
  );
}
