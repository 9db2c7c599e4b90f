// The orders page's list: loaded at once and every refresh period while the page is shown, one
// load at a time. A load that started before a deletion is dropped, so deleted rows stay gone.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { PaymentOrder } from '../../api';
import { textOf } from '../../shared/packages';

export const ORDERS_REFRESH_MS = 5_000;

export interface OrderList {
  /** null until the first load succeeds. */
  orders: PaymentOrder[] | null;
  failed: boolean;
  load: () => void;
  /** Takes deleted orders out of the list. */
  removed: (ids: readonly string[]) => void;
}

export function useOrderList(getOrders: () => Promise<PaymentOrder[]>, refreshMs = ORDERS_REFRESH_MS): OrderList {
  const [orders, setOrders] = useState<PaymentOrder[] | null>(null);
  const [failed, setFailed] = useState(false);
  const state = useRef({ running: false, generation: 0, live: true, getOrders });
  state.current.getOrders = getOrders;

  const load = useCallback(() => {
    const s = state.current;
    if (s.running || !s.live) return;
    s.running = true;
    const generation = s.generation;
    s.getOrders().then(
      (list) => {
        if (!s.live || generation !== s.generation) return;
        setOrders(list);
        setFailed(false);
      },
      () => {
        if (s.live && generation === s.generation) setFailed(true);
      },
    ).finally(() => {
      s.running = false;
    });
  }, []);

  useEffect(() => {
    const s = state.current;
    s.live = true;
    load();
    const timer = setInterval(load, refreshMs);
    return () => {
      s.live = false;
      clearInterval(timer);
    };
  }, [load, refreshMs]);

  const removed = useCallback((ids: readonly string[]) => {
    state.current.generation += 1;
    const gone = new Set(ids);
    setOrders((list) => list?.filter((o) => !gone.has(textOf(o.id))) ?? list);
  }, []);

  return { orders, failed, load, removed };
}
