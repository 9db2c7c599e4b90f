import { useRef, useState } from 'react';
import { useFocusKept } from '../focusKeeping';
import { OfflineNotice } from './OfflineNotice';
import { OptionList } from './OptionList';
import { OwnLoginManager } from './OwnLoginManager';
import { SWITCH_NOTE, accountOptions, type ChatGptAccountView, type ChatgptAccountChoice, type OwnLoginAction } from './options';

export interface AccountChoiceCardProps {
  account: ChatGptAccountView;
  onSwitch: (choice: ChatgptAccountChoice) => void;
  onManage: (action: OwnLoginAction) => Promise<void>;
  onDismissOffline: () => void;
}

/** The settings page's card "ChatGPT 使用的账号": the options, the switch error and the own-login manager. */
export function AccountChoiceCard({ account, onSwitch, onManage, onDismissOffline }: AccountChoiceCardProps) {
  const [managing, setManaging] = useState(false);
  const [pending, setPending] = useState<ChatgptAccountChoice | null>(null);
  const busy = pending !== null || account.switching;
  const card = useRef<HTMLElement>(null);
  const title = useRef<HTMLHeadingElement>(null);
  // The offline notice goes once it is answered; the focus then stays in the card.
  useFocusKept(card, title);

  const choose = (choice: ChatgptAccountChoice) => {
    if (busy || choice === account.choice) return;
    setPending(choice);
    void Promise.resolve()
      .then(() => onSwitch(choice))
      .finally(() => setPending(null));
  };

  return (
    <section ref={card} className="ox-settings-card ds-panel ox-account-card" aria-labelledby="ox-account-card-title">
      <header className="ox-account-card-head">
        <h2 ref={title} id="ox-account-card-title" className="ox-settings-card-title" tabIndex={-1}>
          ChatGPT 使用的账号
        </h2>
        <button type="button" className="ox-text-button" aria-expanded={managing} onClick={() => setManaging((m) => !m)}>
          {managing ? '完成' : '管理'}
        </button>
      </header>
      {account.offline && !busy ? (
        <OfflineNotice variant="card" onSwitch={() => choose('oxtaven')} onDismiss={onDismissOffline} />
      ) : null}
      <OptionList
        label="ChatGPT 使用的账号"
        options={accountOptions(account)}
        selected={pending ?? account.choice}
        disabled={busy}
        busy={busy ? (pending ?? account.choice) : null}
        busyNote="正在切换，ChatGPT 将自动重新打开…"
        onChoose={choose}
      />
      {account.switchError ? (
        <p role="alert" className="ox-account-error">
          {account.switchError}
        </p>
      ) : null}
      {managing ? <OwnLoginManager account={account} disabled={busy} onManage={onManage} /> : null}
      <p className="ox-account-note">{SWITCH_NOTE}</p>
    </section>
  );
}
