import type { ChatgptAccountChoice } from '../../native';
export type { ChatgptAccountChoice };

/** The account view record the pages draw. */
export interface ChatGptAccountView {
  choice: ChatgptAccountChoice;
  offline: boolean;
  ownAccountName: string | null;
  ownLogin: boolean;
  ownRemoved: boolean;
  switching: boolean;
  switchError: string | null;
}

export const OXTAVEN_TITLE = 'Oxtaven 额度';

/** The label of the user's own account. */
export function ownAccountLabel(view: Pick<ChatGptAccountView, 'ownAccountName' | 'ownLogin'>): string {
  if (view.ownAccountName) return view.ownAccountName;
  return view.ownLogin ? '我自己的 ChatGPT 账号' : '我自己的 ChatGPT 账号（未登录）';
}

export interface AccountOption {
  choice: ChatgptAccountChoice;
  title: string;
  note: string;
}

/** The options the lists offer, in order; the own account is hidden once removed while the relay is chosen. */
export function accountOptions(view: ChatGptAccountView): AccountOption[] {
  const options: AccountOption[] = [{ choice: 'oxtaven', title: OXTAVEN_TITLE, note: '使用 Oxtaven 的额度，不需要 ChatGPT 账号' }];
  if (!(view.ownRemoved && view.choice === 'oxtaven')) {
    const known = view.ownLogin || Boolean(view.ownAccountName);
    options.push({
      choice: 'own',
      title: ownAccountLabel(view),
      note: known ? '使用你在 ChatGPT 中登录的账号，Oxtaven 不会再改动' : '切换后在 ChatGPT 中登录你自己的账号',
    });
  }
  return options;
}

/** The label of the current choice, as the account line shows it. */
export const choiceLabel = (view: ChatGptAccountView) => (view.choice === 'own' ? ownAccountLabel(view) : OXTAVEN_TITLE);

/** What the own-login manager can do. */
export type OwnLoginAction = 'restore' | 'signin' | 'signout' | 'delete';

/** The note under the options of both lists. */
export const SWITCH_NOTE = '切换时会先将 ChatGPT 退出，你的原账号设置会完整保留。';
