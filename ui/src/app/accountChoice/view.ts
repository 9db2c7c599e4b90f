import type { ChatgptAccountChoice, CodexAccountStatus } from '../../native';
import type { ChatGptAccountView } from '../../shared/chatGptAccount';

export type SwitchState = { kind: 'idle' } | { kind: 'switching' } | { kind: 'failed'; message: string };

/** A question the user must answer before the flow that asked it goes on. */
export type PendingQuestion =
  | { kind: 'conflict'; accountName: string | null }
  | { kind: 'offline' };

/** What the application root keeps for the Codex account choice. */
export interface AccountChoiceState {
  choice: ChatgptAccountChoice;
  /** The last Codex account status read, or null before the first good read. */
  status: CodexAccountStatus | null;
  /** The stored "own login removed" flag. */
  ownRemovedFlag: boolean;
  switchState: SwitchState;
  /** The last reachability result of the direct probe, or null before the first. */
  reachable: boolean | null;
  /** Set for the rest of the window's life once the offline notice was closed. */
  offlineDismissed: boolean;
  question: PendingQuestion | null;
}

export function accountView(state: AccountChoiceState): ChatGptAccountView {
  const status = state.status;
  const ownLogin = Boolean(status?.ownLogin || status?.ownAccountName);
  return {
    choice: state.choice,
    offline: state.choice === 'own' && state.reachable === false && !state.offlineDismissed,
    ownAccountName: status?.ownAccountName || null,
    ownLogin,
    ownRemoved: state.ownRemovedFlag && !status?.ownLogin,
    switching: state.switchState.kind === 'switching',
    switchError: state.switchState.kind === 'failed' ? state.switchState.message : null,
  };
}

