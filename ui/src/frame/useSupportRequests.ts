import { useCallback, useEffect, useRef, useState } from 'react';
import type { ApiClient, SupportRequest } from '../api';
import { SupportPolling, lastMessageId, unreadTotal } from './supportPolling';

/**
 * The user's support requests while the signed-in layout exists: polled, reloaded on window focus,
 * and the two changes the help page makes (mark read, delete).
 */
export function useSupportRequests(api: ApiClient, token: string, periodMs?: number) {
  const [list, setList] = useState<SupportRequest[]>([]);
  const polling = useRef<SupportPolling | null>(null);

  useEffect(() => {
    const poller = new SupportPolling({ api, token, onList: setList, periodMs });
    polling.current = poller;
    poller.start();
    const onFocus = () => void poller.load();
    window.addEventListener('focus', onFocus);
    return () => {
      poller.stop();
      window.removeEventListener('focus', onFocus);
    };
  }, [api, token, periodMs]);

  const reload = useCallback(() => polling.current?.load() ?? Promise.resolve(), []);

  /** Marks the request's last message read, then reloads; a request without messages is left alone. */
  const markRead = useCallback(
    async (request: SupportRequest) => {
      const messageId = lastMessageId(request);
      if (messageId === undefined || typeof request.id !== 'string') return;
      await api.markSupportRequestRead(token, request.id, messageId);
      await reload();
    },
    [api, token, reload],
  );

  const remove = useCallback(
    async (requestId: string) => {
      await api.deleteSupportRequest(token, requestId);
      setList((current) => current.filter((r) => r.id !== requestId));
    },
    [api, token],
  );

  return { list, unread: unreadTotal(list), reload, markRead, remove };
}
