import { useState, type ReactNode } from 'react';
import type { Usage } from '../../api';
import type { SelfUpdateState, SelfUpdateView } from '../../app/selfUpdate';
import type { Navigate } from '../../frame/pages';
import { SignOutDialog } from '../../frame/SignOutDialog';
import { PageHeader, workingButton } from '../../shared';
import { AppearanceCard } from './AppearanceCard';
import { SelfUpdateRow } from './SelfUpdateRow';
import { SwitchRow } from './SwitchRow';

export interface SettingsPageProps {
  usage: Usage;
  navigate: Navigate;
  accountEmail: string | null;
  reminderOn: boolean;
  onToggleReminder: () => void;
  /** The self-update's state and its check, once the application root holds them. */
  selfUpdate?: SelfUpdateView;
  onLogout: () => void;
  isLoggingOut: boolean;
  /** The Codex account choice card, when the frame has the ChatGPT account state and a switch handler. */
  accountCard?: ReactNode;
}

const NO_VERSION: SelfUpdateState = { status: 'idle' };

/** The 设置 page: appearance, reminders, account and version, sign-out. */
export function SettingsPage(props: SettingsPageProps) {
  const [confirmSignOut, setConfirmSignOut] = useState(false);
  const email = props.accountEmail?.trim();
  return (
    <section className="ox-page ox-settings-page" data-page="settings">
      <PageHeader
        title="设置"
        subtitle="外观、提醒和账号"
        remaining={props.usage.monthlyRemainingCalls}
        onOpenQuota={() => props.navigate('quota')}
      />
      <AppearanceCard />
      {props.accountCard ?? null}
      <section className="ox-settings-card ds-panel" aria-labelledby="ox-settings-reminder">
        <h2 id="ox-settings-reminder" className="ox-settings-card-title">
          提醒
        </h2>
        <SwitchRow
          label="额度不足提醒"
          note="剩余额度不多时，在页面顶部提醒你"
          checked={props.reminderOn}
          onToggle={props.onToggleReminder}
        />
      </section>
      <section className="ox-settings-card ds-panel" aria-labelledby="ox-settings-account">
        <h2 id="ox-settings-account" className="ox-settings-card-title">
          账号与版本
        </h2>
        <div className="ox-settings-row">
          <div className="ox-settings-row-label">当前账号</div>
          <div className="ox-settings-row-value ox-settings-email">{email || '重新登录后即可显示账号'}</div>
        </div>
        <SelfUpdateRow state={props.selfUpdate?.state ?? NO_VERSION} onCheck={props.selfUpdate?.check} />
        <div className="ox-settings-row">
          <div className="ox-settings-row-text">
            <div className="ox-settings-row-label">退出登录</div>
            <div className="ox-settings-row-note">退出后微信连接也会同时断开</div>
          </div>
          <button
            type="button"
            className="ds-button ds-button--glass ds-button--sm ox-settings-sign-out"
            {...workingButton(props.isLoggingOut, () => setConfirmSignOut(true), true)}
          >
            {props.isLoggingOut ? '正在退出…' : '退出登录'}
          </button>
        </div>
      </section>
      {confirmSignOut ? (
        <SignOutDialog
          onCancel={() => setConfirmSignOut(false)}
          onConfirm={() => {
            setConfirmSignOut(false);
            props.onLogout();
          }}
        />
      ) : null}
    </section>
  );
}
