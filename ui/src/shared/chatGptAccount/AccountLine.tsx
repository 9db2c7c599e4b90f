import { useEffect, useRef, useState } from 'react';
import { useFocusKept } from '../focusKeeping';
import { usePopover } from '../popover';
import { OfflineNotice } from './OfflineNotice';
import { OptionList } from './OptionList';
import { SWITCH_NOTE, accountOptions, choiceLabel, type ChatGptAccountView, type ChatgptAccountChoice } from './options';

export interface AccountLineProps {
  account: ChatGptAccountView;
  onSwitch: (choice: ChatgptAccountChoice) => void;
  onDismissOffline: () => void;
}

/** The ready home's account line: the account in use, the switch popover, its error and the offline notice. */
export function AccountLine({ account, onSwitch, onDismissOffline }: AccountLineProps) {
  const [open, setOpen] = useState(false);
  const [choosing, setChoosing] = useState<ChatgptAccountChoice | null>(null);
  const popover = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  const selected = useRef<HTMLButtonElement>(null);
  const line = useRef<HTMLDivElement>(null);
  // The offline notice goes once it is answered; the focus then stays on the line.
  useFocusKept(line, toggle);

  // As a dialog does: the focus moves into the popover when it opens, onto the selected option.
  useEffect(() => {
    if (open) selected.current?.focus();
  }, [open]);

  /** Closes the popover; `refocus` gives the focus back to "切换账号", which opened it. */
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) toggle.current?.focus();
  };

  // Escape, a press or a focus elsewhere close it; Tab goes on from its one stop, the chosen option.
  usePopover(open, () => setOpen(false), toggle, popover, !choosing);

  const choose = (choice: ChatgptAccountChoice) => {
    if (choice === account.choice) {
      close(true);
      return;
    }
    setChoosing(choice);
    // The switch starts at once and reports through the root's `switching`.
    void Promise.resolve()
      .then(() => onSwitch(choice))
      .finally(() => {
        setChoosing(null);
        close(true);
      });
  };

  return (
    <div ref={line} className="ox-account-line">
      <p className="ox-account-current">
        <span>使用的账号：</span>
        <b>{choiceLabel(account)}</b>
        {account.switching ? (
          <span className="ox-account-switching">
            <span className="ox-spinner" aria-hidden="true" />
            正在切换
          </span>
        ) : null}
        <button ref={toggle} type="button" className="ox-text-button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          切换账号
        </button>
      </p>
      {open ? (
        <div ref={popover} role="dialog" aria-label="切换 ChatGPT 使用的账号" className="ox-account-popover">
          <OptionList
            options={accountOptions(account)}
            selected={choosing ?? account.choice}
            disabled={choosing !== null || account.switching}
            busy={choosing}
            busyNote="正在切换…"
            onChoose={choose}
            selectedRef={selected}
          />
          <p className="ox-account-note">{SWITCH_NOTE}</p>
        </div>
      ) : null}
      {account.switchError && !open ? (
        <p role="alert" className="ox-account-error">
          {account.switchError}
        </p>
      ) : null}
      {account.offline && !account.switching ? (
        <OfflineNotice variant="line" onSwitch={() => onSwitch('oxtaven')} onDismiss={onDismissOffline} />
      ) : null}
    </div>
  );
}
