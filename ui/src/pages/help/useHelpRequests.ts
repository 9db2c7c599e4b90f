import { useCallback, useEffect, useRef, useState } from 'react';
import type { SupportRequest } from '../../api';
import { SUPPORT_POLL_MS, SupportPolling, lastMessageId } from '../../frame/supportPolling';
import { requestId, selectionIn, withRead, withReplied } from './requests';

export interface HelpRequestActions {
  onGetMyRequests: () => Promise<SupportRequest[]>;
  onReplyToRequest: (id: string, text: string) => Promise<SupportRequest>;
  onDeleteRequest: (id: string) => Promise<void>;
  onMarkRead: (request: SupportRequest) => Promise<void>;
}

/**
 * The help page's own copy of the user's support requests: loaded on entry and every 45 s while
 * the page is shown, with the selection, the reply, the deletion and the read marking.
 */
export function useHelpRequests(actions: HelpRequestActions, pollMs = SUPPORT_POLL_MS) {
  const [list, setList] = useState<SupportRequest[] | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [chosen, setChosen] = useState<string | null>(null);
  const polling = useRef<SupportPolling | null>(null);
  const marking = useRef<string | null>(null);
  const act = useRef(actions);
  act.current = actions;

  useEffect(() => {
    const poller = new SupportPolling({
      api: { getMySupportRequests: () => act.current.onGetMyRequests() },
      token: '',
      onList: (next) => {
        setLoadFailed(false);
        setList(next);
      },
      onFailure: () => setLoadFailed(true),
      periodMs: pollMs,
    });
    polling.current = poller;
    poller.start();
    return () => poller.stop();
  }, [pollMs]);

  const reload = useCallback(() => polling.current?.load() ?? Promise.resolve(), []);
  const selectedId = selectionIn(list ?? [], chosen);
  const selected = list?.find((r) => requestId(r) === selectedId);

  /** Removes a request at the gateway, then here; a failure leaves the list as it was. */
  const remove = useCallback(async (id: string) => {
    await act.current.onDeleteRequest(id);
    setList((current) => current?.filter((r) => requestId(r) !== id) ?? current);
  }, []);

  /** Sends a reply; the updated request goes on top and is selected. */
  const reply = useCallback(async (id: string, text: string) => {
    const updated = await act.current.onReplyToRequest(id, text);
    setList((current) => withReplied(current ?? [], updated));
    setChosen(requestId(updated));
  }, []);

  /** Marks the request read once per last message; a failure is ignored and tried again later. */
  const markRead = useCallback((request: SupportRequest) => {
    const id = requestId(request);
    const messageId = lastMessageId(request);
    const key = `${id}\n${messageId}`;
    if (messageId === undefined || marking.current === key) return;
    marking.current = key;
    act.current.onMarkRead(request).then(
      () => {
        marking.current = null;
        setList((current) => (current ? withRead(current, id, messageId) : current));
      },
      () => {
        marking.current = null;
      },
    );
  }, []);

  return { list, loadFailed, selectedId, selected, select: setChosen, reload, remove, reply, markRead };
}
