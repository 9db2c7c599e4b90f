import { useEffect, useRef, useState } from 'react';
import { useFocusKept, workingButton } from '../focusKeeping';
import { InlineQuestion, useInlineQuestion } from '../InlineQuestion';
import { ownAccountLabel, type ChatGptAccountView, type OwnLoginAction } from './options';

export const MANAGE_FAILED = '操作失败，原设置已保留，请稍后重试';

const CONFIRM = {
  signout: { question: '退出后 ChatGPT 将改用 Oxtaven 额度，确定退出？', button: '确定退出' },
  delete: { question: '删除后不再显示这个账号，ChatGPT 将改用 Oxtaven 额度，确定删除？', button: '确定删除' },
} as const;

type Confirm = keyof typeof CONFIRM;

interface OwnLoginManagerProps {
  account: ChatGptAccountView;
  /** A switch is pending in the card. */
  disabled: boolean;
  onManage: (action: OwnLoginAction) => Promise<void>;
}

/** Signs the user's own ChatGPT login out, forgets it, adds it back, or opens ChatGPT to sign in. */
export function OwnLoginManager({ account, disabled, onManage }: OwnLoginManagerProps) {
  const question = useInlineQuestion<Confirm>();
  const confirm = question.asking;
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const signedIn = account.ownLogin && !account.ownRemoved;
  const group = useRef<HTMLDivElement>(null);
  const statusLine = useRef<HTMLSpanElement>(null);
  useFocusKept(group, statusLine);

  // The failure belongs to the action that failed: it goes when the user starts another, and when
  // the state it describes changes (another switch runs, the account changed).
  useEffect(() => {
    if (disabled) setError(null);
  }, [disabled]);
  useEffect(() => setError(null), [account.choice, signedIn, account.ownRemoved]);

  const ask = (which: Confirm | null) => {
    setError(null);
    question.ask(which);
  };

  const run = (action: OwnLoginAction) => {
    setWorking(true);
    setError(null);
    onManage(action).then(
      () => {
        setWorking(false);
        question.answered();
      },
      (reason: unknown) => {
        // Only an error object's own words are shown; a native text gets the fallback.
        setWorking(false);
        setError(reason instanceof Error && reason.message ? reason.message : MANAGE_FAILED);
      },
    );
  };

  const busy = working || disabled;
  const status = account.ownRemoved ? '已从 Oxtaven 删除' : signedIn ? `已登录：${ownAccountLabel(account)}` : '尚未登录';
  return (
    <div ref={group} role="group" aria-label="管理我的 ChatGPT 账号" className="ox-own-login">
      <p className="ox-own-login-head">
        <strong>我的 ChatGPT 账号</strong>
        <span ref={statusLine} tabIndex={-1}>
          {status}
        </span>
      </p>
      {signedIn && confirm ? (
        // Keyed apart from the buttons it replaces, so that none of them takes over another's focus.
        <InlineQuestion
          key="confirm"
          className="ox-own-login-confirm"
          question={CONFIRM[confirm].question}
          confirmLabel={working ? '正在处理…' : CONFIRM[confirm].button}
          danger={confirm === 'delete'}
          busy={busy}
          onCancel={() => ask(null)}
          onConfirm={() => run(confirm)}
          cancelRef={question.cancelRef}
        />
      ) : signedIn ? (
        <div key="actions" className="ox-own-login-actions">
          <button ref={question.opener('signout')} type="button" className="ds-button" {...workingButton(disabled, () => ask('signout'))}>
            退出 ChatGPT 账号
          </button>
          <button ref={question.opener('delete')} type="button" className="ds-button" {...workingButton(disabled, () => ask('delete'))}>
            删除 ChatGPT 账号
          </button>
        </div>
      ) : account.ownRemoved ? (
        <button type="button" className="ds-button" {...workingButton(busy, () => run('restore'))}>
          {working ? '正在处理…' : '重新添加我的 ChatGPT 账号'}
        </button>
      ) : (
        <button type="button" className="ds-button" {...workingButton(busy, () => run('signin'))}>
          {working ? '正在打开 ChatGPT…' : '登录 ChatGPT 账号'}
        </button>
      )}
      {error ? (
        <p role="alert" className="ox-account-error">
          {error}
        </p>
      ) : null}
      <p className="ox-account-note">Oxtaven 额度跟随 Oxtaven 账号，可在「账号与版本」中退出。</p>
    </div>
  );
}
