import { useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useModalDialog } from '../useDialog';

const mustAnswer = () => undefined;

/** A modal question that must be answered: no close button, Escape and the backdrop do nothing. */
function Question(props: { id: string; title: string; text: ReactNode; children: (focused: React.RefObject<HTMLButtonElement | null>) => ReactNode }) {
  const dialog = useRef<HTMLDivElement>(null);
  const focused = useRef<HTMLButtonElement>(null);
  useModalDialog(dialog, focused, mustAnswer);
  return createPortal(
    <div className="ox-backdrop">
      <div ref={dialog} role="alertdialog" aria-modal="true" aria-labelledby={`${props.id}-title`} aria-describedby={`${props.id}-text`} className="ox-dialog">
        <h2 id={`${props.id}-title`}>{props.title}</h2>
        <p id={`${props.id}-text`}>{props.text}</p>
        <div className="ox-dialog-actions">{props.children(focused)}</div>
      </div>
    </div>,
    document.body,
  );
}

/** Asked before opening ChatGPT on the user's own account when OpenAI cannot be reached. */
export function OfflineQuestion({ onAnswer }: { onAnswer: (answer: 'switch' | 'open') => void }) {
  return (
    <Question id="ox-offline-question" title="当前网络连不上 ChatGPT" text="你的 ChatGPT 账号需要能访问 ChatGPT 的网络，现在打开可能一直加载不出来。">
      {(focused) => (
        <>
          <button type="button" className="ds-button" onClick={() => onAnswer('open')}>
            仍然打开
          </button>
          <button ref={focused} type="button" className="ds-button ds-button-primary" onClick={() => onAnswer('switch')}>
            切换到 Oxtaven 额度并打开
          </button>
        </>
      )}
    </Question>
  );
}

/** Asked when Codex is signed in to an own ChatGPT account while the relay account is chosen. */
export function ConflictQuestion({ accountName, onAnswer }: { accountName: string | null; onAnswer: (answer: 'own' | 'oxtaven') => void }) {
  const found = accountName ? `检测到 ChatGPT 中登录了 ${accountName}。` : '检测到你在 ChatGPT 中登录了自己的账号。';
  return (
    <Question id="ox-conflict-question" title="ChatGPT 已登录其他账号" text={`${found}要使用 Oxtaven 额度，还是继续使用该账号？`}>
      {(focused) => (
        <>
          <button type="button" className="ds-button" onClick={() => onAnswer('own')}>
            继续使用该账号
          </button>
          <button ref={focused} type="button" className="ds-button ds-button-primary" onClick={() => onAnswer('oxtaven')}>
            使用 Oxtaven 额度
          </button>
        </>
      )}
    </Question>
  );
}
