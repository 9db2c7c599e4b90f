// The help page's rules for support requests: status labels, authors, the form's checks and
// request, list changes after a reply or a deletion, the automatic read marking, and when Enter
// sends a reply.
import type { SupportRequest, SupportRequestInput } from '../../api';
import { lastMessageId } from '../../frame/supportPolling';

export const TOPICS = [
  ['install', '安装 ChatGPT'],
  ['update', '更新 ChatGPT'],
  ['quota', '额度或购买'],
  ['other', '其他问题'],
] as const;

export type TopicKey = (typeof TOPICS)[number][0];

export const isTopic = (value: unknown): value is TopicKey => TOPICS.some(([key]) => key === value);

const topicLabel = (topic: TopicKey) => TOPICS.find(([key]) => key === topic)![1];

const STATUS_LABELS: Record<string, string> = {
  open: '待处理',
  viewed: '待处理',
  in_progress: '处理中',
  waiting_user: '待你回复',
  resolved: '已解决',
  closed: '已解决',
};

/** The label of a request's status; other statuses show none. */
export const statusLabel = (status: unknown): string => (typeof status === 'string' && Object.hasOwn(STATUS_LABELS, status) ? STATUS_LABELS[status] : '');

export interface Message {
  id: string;
  author: 'support' | 'system' | 'user';
  body: string;
  createdAt: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

/** A request's messages as the thread shows them; entries that are not objects are skipped. */
export function messagesOf(request: SupportRequest | undefined): Message[] {
  const list = Array.isArray(request?.messages) ? request.messages : [];
  return list
    .filter((m): m is Record<string, unknown> => typeof m === 'object' && m !== null)
    .map((m) => ({
      id: text(m.id),
      author: m.author_type === 'admin' ? 'support' : m.author_type === 'system' ? 'system' : 'user',
      body: text(m.body),
      createdAt: text(m.created_at),
    }));
}

export const AUTHOR_NAMES: Record<Message['author'], string> = { support: 'Oxtaven 客服', system: '订单信息', user: '我' };

export const requestId = (request: SupportRequest): string => text(request.id);

export const unreadCount = (request: SupportRequest | undefined): number => {
  const n = Number(request?.unread_count);
  return Number.isFinite(n) && n > 0 ? n : 0;
};

export const subjectOf = (request: SupportRequest): string => text(request.subject);

/** The first problem of the form, or the request to submit. */
export function supportRequest(topic: TopicKey, description: string, contact: string): string | SupportRequestInput {
  if (!description.trim()) return '请填写问题描述';
  if (!contact.trim()) return '请填写联系方式';
  return { kind: 'help', description: `问题类型：${topicLabel(topic)}\n${description.trim()}`, contact: contact.trim() };
}

/** The list after a reply: the returned request on top, its old entry gone. */
export function withReplied(list: readonly SupportRequest[], updated: SupportRequest): SupportRequest[] {
  const id = requestId(updated);
  return [updated, ...list.filter((r) => requestId(r) !== id)];
}

/** The selection once `list` came: the one chosen when it is there, else the first request. */
export function selectionIn(list: readonly SupportRequest[], chosen: string | null): string | null {
  if (chosen !== null && list.some((r) => requestId(r) === chosen)) return chosen;
  return list.length > 0 ? requestId(list[0]) : null;
}

/** Whether the page marks the selected request read now. */
export function shouldMarkRead(request: SupportRequest | undefined, visible: boolean, inView: boolean): boolean {
  return visible && inView && unreadCount(request) > 0 && request !== undefined && lastMessageId(request) !== undefined;
}

/** The list after a read marking succeeded: the request's count is 0 if nothing came since. */
export function withRead(list: readonly SupportRequest[], id: string, messageId: string): SupportRequest[] {
  return list.map((r) => (requestId(r) === id && lastMessageId(r) === messageId ? { ...r, unread_count: 0 } : r));
}

/** Enter without Shift sends, unless an input method is composing the text. */
export function enterSends(event: { key: string; shiftKey: boolean; isComposing?: boolean; keyCode?: number }, composing: boolean): boolean {
  return event.key === 'Enter' && !event.shiftKey && !composing && !event.isComposing && event.keyCode !== 229;
}

export const REPLY_LIMIT = 2_000;
