import '../../styles/orders.css';
import { RefreshCw } from 'lucide-react';
import { useState } from 'react';
import type { BillingPackage, PaymentOrder, Usage } from '../../api';
import type { Navigate } from '../../frame/pages';
import { PageHeader, TableScrollShell } from '../../shared';
import { DeleteDialog } from './DeleteDialog';
import { OrderRow, rowModel } from './OrderRow';
import { useOrderList } from './useOrderList';

export interface OrdersPageProps {
  usage: Usage;
  packages: readonly BillingPackage[];
  navigate: Navigate;
  onGetOrders: () => Promise<PaymentOrder[]>;
  /** Absent when deletion is not offered. */
  onDeleteOrders?: (ids: string[]) => Promise<void>;
  /** Refreshes the order and opens it in the checkout. */
  onResumeOrder: (order: PaymentOrder) => Promise<void>;
  refreshMs?: number;
}

/** The 我的订单 page: the user's payment orders with their labels and what each offers. */
export function OrdersPage(props: OrdersPageProps) {
  const list = useOrderList(props.onGetOrders, props.refreshMs);
  const [managing, setManaging] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [asking, setAsking] = useState<string[] | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [opening, setOpening] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);

  const now = Date.now();
  const deletion = props.onDeleteOrders !== undefined;
  const rows = (list.orders ?? []).map((order) => rowModel(order, props.packages, now, deletion));
  const deletableIds = rows.filter((r) => r.deletable).map((r) => r.id);
  const chosen = deletableIds.filter((id) => selected.has(id));
  const allChosen = deletableIds.length > 0 && chosen.length === deletableIds.length;

  const select = (id: string, on: boolean) =>
    setSelected((current) => {
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  const selectAll = (on: boolean) => setSelected(on ? new Set(deletableIds) : new Set());

  const resume = async (order: PaymentOrder, id: string) => {
    if (opening !== null) return;
    setOpening(id);
    setProblem(null);
    try {
      await props.onResumeOrder(order);
    } catch {
      setProblem('暂时无法打开这笔订单，请稍后重试');
      setOpening(null);
    }
  };

  const confirmDelete = async () => {
    if (!asking || !props.onDeleteOrders) return;
    const ids = asking;
    setDeleting(true);
    setProblem(null);
    try {
      await props.onDeleteOrders(ids);
      const gone = new Set(ids);
      list.removed(ids);
      setSelected((current) => new Set([...current].filter((id) => !gone.has(id))));
      if (rows.every((r) => gone.has(r.id))) setManaging(false);
    } catch {
      setProblem('删除失败，请检查网络后重试');
    } finally {
      setDeleting(false);
      setAsking(null);
    }
  };

  const table = (
    <TableScrollShell rowsKey={rows.map((r) => r.id).join('\n')}>
      <table className="ox-orders-table">
        <thead>
          <tr>
            {managing ? (
              <th className="ox-order-select">
                <input type="checkbox" aria-label="全选订单" checked={allChosen} disabled={deletableIds.length === 0} onChange={(e) => selectAll(e.currentTarget.checked)} />
              </th>
            ) : null}
            <th>订单</th>
            <th>下单时间</th>
            <th>金额</th>
            <th>状态</th>
            <th aria-hidden="true" />
          </tr>
        </thead>
        <tbody>
          {rows.map((row, index) => (
            <OrderRow
              key={row.id || index}
              row={row}
              index={index}
              now={now}
              managing={managing}
              selected={selected.has(row.id)}
              onSelect={(on) => select(row.id, on)}
              opening={opening}
              onContinue={() => void resume(row.order, row.id)}
              onContact={(text) => props.navigate('help', { topic: 'quota', problem: text })}
              onDelete={() => setAsking([row.id])}
            />
          ))}
        </tbody>
      </table>
    </TableScrollShell>
  );

  let body;
  if (list.orders === null) {
    body = list.failed ? (
      <div className="ox-orders-state" role="alert">
        <p>暂时无法读取订单，请稍后重试</p>
        <button type="button" className="ds-button" onClick={list.load}>
          重试
        </button>
      </div>
    ) : (
      <p className="ox-orders-state" role="status">
        正在读取订单...
      </p>
    );
  } else if (rows.length === 0) {
    body = (
      <div className="ox-orders-state">
        <p>还没有充值订单</p>
        <button type="button" className="ds-button ds-button-primary" onClick={() => props.navigate('purchase')}>
          去购买额度包
        </button>
      </div>
    );
  } else {
    body = table;
  }

  return (
    <section className="ox-page ox-orders" data-page="orders">
      <PageHeader title="我的订单" subtitle="查看充值订单和到账情况" remaining={props.usage.monthlyRemainingCalls} onOpenQuota={() => props.navigate('quota')} />
      <div className="ox-orders-card">
        <div className="ox-orders-card-head">
          <h2>
            充值记录 <span className="ox-orders-count">{rows.length}</span>
          </h2>
          <div className="ox-orders-tools">
            {deletion && (deletableIds.length > 0 || managing) ? (
              <button type="button" className="ds-button" aria-pressed={managing} onClick={() => setManaging((m) => !m)}>
                {managing ? '完成' : '管理'}
              </button>
            ) : null}
            <button type="button" className="ox-icon-button" aria-label="刷新订单" onClick={list.load}>
              <RefreshCw size={16} aria-hidden="true" />
            </button>
          </div>
        </div>
        {managing ? (
          <div className="ox-orders-bar">
            <span>{`已选 ${chosen.length} 笔`}</span>
            <button type="button" className="ox-text-button" disabled={deletableIds.length === 0} onClick={() => selectAll(!allChosen)}>
              {allChosen ? '取消全选' : '全选'}
            </button>
            <button type="button" className="ds-button ds-button--danger" disabled={chosen.length === 0} onClick={() => setAsking(chosen)}>
              删除所选
            </button>
          </div>
        ) : null}
        {problem ? (
          <p className="ox-orders-problem" role="alert">
            {problem}
          </p>
        ) : null}
        {body}
      </div>
      {asking ? <DeleteDialog count={asking.length} busy={deleting} onCancel={() => setAsking(null)} onConfirm={() => void confirmDelete()} /> : null}
    </section>
  );
}
