import { SendHorizontal } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { SupportRequest } from '../../api';
import { useFailureLine, useFormatDate, workingButton, workingField, Written } from '../../shared';
import { AUTHOR_NAMES, REPLY_LIMIT, enterSends, messagesOf, requestId, shouldMarkRead } from './requests';
import { useThreadSeen } from './useReadMarking';

const AUTHOR_CLASSES = { support: 'from-support', system: 'from-system', user: 'from-user' } as const;

/**
 * The selected request's messages and the reply form. The thread keeps its end in view, and the
 * request is marked read while the thread can be seen.
 */
export function RequestThread(props: {
  request: SupportRequest;
  replying: boolean;
  onReply: (id: string, text: string) => Promise<void>;
  onReplying: (busy: boolean) => void;
  onSeen: (request: SupportRequest) => void;
  /** Whether the contact tab is showing; coming back to it scrolls the thread to its end. */
  shown: boolean;
}) {
  const { request } = props;
  const formatDate = useFormatDate();
  const failureLine = useFailureLine();
  const panel = useRef<HTMLElement>(null);
  const thread = useRef<HTMLOListElement>(null);
  const composing = useRef(false);
  // Two quick presses of Enter come before the busy flag is drawn; this keeps the second out.
  const inFlight = useRef(false);
  const [draft, setDraft] = useState('');
  const [error, setError] = useState<string | null>(null);
  const messages = messagesOf(request);
  const lastId = messages.at(-1)?.id;
  const id = requestId(request);
  const seen = useThreadSeen(panel);

  useLayoutEffect(() => {
    if (thread.current) thread.current.scrollTop = thread.current.scrollHeight;
  }, [id, lastId, props.shown]);

  const { onSeen } = props;
  useEffect(() => {
    if (props.shown && shouldMarkRead(request, seen.visible, seen.inView)) onSeen(request);
  }, [request, seen.visible, seen.inView, onSeen, props.shown]);

  const send = () => {
    const text = draft.trim();
    if (props.replying || inFlight.current || !text) return;
    inFlight.current = true;
    setError(null);
    props.onReplying(true);
    props
      .onReply(id, text)
      .then(
        () => setDraft(''),
        (failure: unknown) => setError(failure instanceof Error && failure.message ? failure.message : '补充信息发送失败，请稍后重试'),
      )
      .finally(() => {
        inFlight.current = false;
        props.onReplying(false);
      });
  };

  return (
    <section ref={panel} className="ox-request-thread" aria-label="反馈详情">
      <ol ref={thread} className="ox-thread-messages">
        {messages.map((message, index) => (
          <li key={message.id || index} className={`ox-thread-message ${AUTHOR_CLASSES[message.author]}`}>
            <span className="ox-thread-meta">
              <strong>{AUTHOR_NAMES[message.author]}</strong>
              <time>{formatDate(message.createdAt, 'short')}</time>
            </span>
            {/* What people wrote is shown as they wrote it; the order notices are the gateway's texts. */}
            {message.author === 'system' ? <p className="ox-thread-body">{message.body}</p> : <Written as="p" className="ox-thread-body" text={message.body} />}
          </li>
        ))}
      </ol>
      <form
        className="ox-reply-form"
        onSubmit={(event) => {
          event.preventDefault();
          send();
        }}
      >
        <label className="ox-field">
          <span>补充说明</span>
          <textarea
            rows={3}
            maxLength={REPLY_LIMIT}
            placeholder="输入消息，回车发送，Shift+回车换行"
            value={draft}
            {...workingField(props.replying)}
            onChange={(event) => setDraft(event.target.value.slice(0, REPLY_LIMIT))}
            onCompositionStart={() => (composing.current = true)}
            onCompositionEnd={() => (composing.current = false)}
            onKeyDown={(event) => {
              if (event.key !== 'Enter' || !enterSends({ key: event.key, shiftKey: event.shiftKey, isComposing: event.nativeEvent.isComposing, keyCode: event.keyCode }, composing.current)) return;
              event.preventDefault();
              send();
            }}
          />
        </label>
        <div className="ox-reply-foot">
          <span className="ox-reply-counter">{`回车发送 · Shift+回车换行 · ${draft.length}/${REPLY_LIMIT}`}</span>
          <button type="submit" className="ds-button ds-button-primary" {...workingButton(props.replying || !draft.trim(), () => {}, props.replying)}>
            <SendHorizontal size={16} aria-hidden="true" />
            {props.replying ? '发送中...' : '发送消息'}
          </button>
        </div>
        {error ? (
          <p className="ox-inline-error" role="alert">
            {failureLine('补充信息发送失败', error)}
          </p>
        ) : null}
      </form>
    </section>
  );
}
