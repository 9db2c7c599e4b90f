import { Trash2 } from 'lucide-react';
import type { SupportRequest } from '../../api';
import { useFormatDate, Written } from '../../shared';
import { messagesOf, requestId, statusLabel, subjectOf, unreadCount } from './requests';

/** The user's requests: subject, unread count, last message, status and time, with delete. */
export function RequestList(props: {
  list: readonly SupportRequest[];
  selectedId: string | null;
  disabled: boolean;
  onSelect: (id: string) => void;
  onDelete: (request: SupportRequest) => void;
}) {
  const formatDate = useFormatDate();
  return (
    <ul className="ox-request-list">
      {props.list.map((request) => {
        const id = requestId(request);
        const subject = subjectOf(request);
        const unread = unreadCount(request);
        const last = messagesOf(request).at(-1);
        const status = typeof request.status === 'string' ? request.status : undefined;
        return (
          <li key={id} className={`ox-request-item${id === props.selectedId ? ' is-selected' : ''}`}>
            <button type="button" className="ox-request-open" disabled={props.disabled} aria-current={id === props.selectedId || undefined} onClick={() => props.onSelect(id)}>
              <span className="ox-request-top">
                <Written as="strong" className="ox-request-subject" title={subject} text={subject} />
                {unread > 0 ? (
                  <span className="ox-unread-badge" aria-label={`${unread} 条未读消息`}>
                    {unread > 99 ? '99+' : unread}
                  </span>
                ) : null}
              </span>
              {last?.author === 'system' ? <span className="ox-request-last">{last.body}</span> : <Written className="ox-request-last" text={last?.body ?? ''} />}
              {/* The time goes with the status, not the subject: a day written out in Japanese or
                  Korean beside the unread badge would leave the subject too little of its line. */}
              <span className="ox-request-foot">
                <span className="ox-request-status" data-status={status}>
                  {statusLabel(status)}
                </span>
                <time className="ox-request-time">{formatDate(String(request.updated_at ?? ''), 'short')}</time>
              </span>
            </button>
            <button
              type="button"
              className="ox-icon-button ox-request-delete"
              disabled={props.disabled}
              aria-label={`删除反馈：${subject}`}
              title="删除这条反馈"
              onClick={() => props.onDelete(request)}
            >
              <Trash2 size={15} aria-hidden="true" />
            </button>
          </li>
        );
      })}
    </ul>
  );
}
