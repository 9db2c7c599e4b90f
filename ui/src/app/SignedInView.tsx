import type { AccountState } from '../api';
import type { DeviceSession } from '../native';

/**
 * The signed-in content until the application frame takes its place: who is signed in, and the
 * sign-out with its busy flag and error.
 */
export function SignedInView(props: {
  session: DeviceSession;
  accountState: AccountState | null;
  signingOut: boolean;
  signOutError: string | null;
  onSignOut: () => void;
}) {
  const { session, accountState, signingOut, signOutError, onSignOut } = props;
  return (
    <main className="ox-signed-in">
      <p className="ox-account-email">{accountState?.accountEmail ?? session.accountEmail ?? ''}</p>
      <button type="button" className="ds-button" disabled={signingOut} onClick={onSignOut}>
        退出登录
      </button>
      {signOutError ? (
        <p className="ox-sign-out-error" role="alert">
          {signOutError}
        </p>
      ) : null}
    </main>
  );
}
