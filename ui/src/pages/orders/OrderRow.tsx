import { Trash2 } from 'lucide-react';
import type { BillingPackage, PaymentOrder } from '../../api';
import { formatCount, formatPrice, staggerStyle, useFormatDate, workingButton } from '../../shared';
import { findPackage, numberOf, orderPackage, textOf } from '../../shared/packages';
import { CopyButton } from './CopyButton';
import { orderLabel } from './orderLabel';
import { canContinue, canDelete, contactProblem, continueText } from './orderRules';

/** What a row shows and offers, worked out once per drawing of the list. */
export interface RowModel {
  order: PaymentOrder;
  id: string;
  name: string;
  calls: number;
  amountCents: number;
  continuable: boolean;
  deletable: boolean;
}

export function rowModel(order: PaymentOrder, packages: readonly BillingPackage[], now: number, deletion: boolean): RowModel {
  const facts = orderPackage(findPackage(packages, order.packageId), order);
  return {
    order,
    id: textOf(order.id),
    name: facts.name,
    calls: facts.calls,
    amountCents: numberOf(order.amountCents) ?? facts.priceCents,
    continuable: canContinue(order, now),
    deletable: deletion && canDelete(order, now),
  };
}

export interface OrderRowProps {
  row: RowModel;
  index: number;
  now: number;
  managing: boolean;
  selected: boolean;
  onSelect: (on: boolean) => void;
  /** The id of the row being opened, if any. */
  opening: string | null;
  onContinue: () => void;
  onContact: (problem: string) => void;
  onDelete: () => void;
}

export function OrderRow(props: OrderRowProps) {
  const { row } = props;
  const formatDate = useFormatDate();
  const label = orderLabel(row.order, props.now);
  const createdAt = textOf(row.order.createdAt);
  return (
    <tr className="ox-order-row ds-stagger" style={staggerStyle(props.index)} data-order={row.id}>
      {props.managing ? (
        <td className="ox-order-select">
          <input
            type="checkbox"
            aria-label={`选择订单 ${row.id}`}
            disabled={!row.deletable}
            checked={props.selected}
            onChange={(event) => props.onSelect(event.currentTarget.checked)}
          />
        </td>
      ) : null}
      <td className="ox-order-name">
        {/* A flex box inside the cell: a cell that is itself a flex box leaves the table's row. */}
        <div>
          <strong>{row.name}</strong>
          <span>{formatCount(row.calls)} 次</span>
          <span className="ox-order-number">
            <span>订单号</span>
            <code>{row.id}</code>
            <CopyButton text={row.id} />
          </span>
        </div>
      </td>
      <td className="ox-order-time">{createdAt ? formatDate(createdAt, 'dateTime') : ''}</td>
      <td className="ox-order-amount">{formatPrice(row.amountCents)}</td>
      <td>
        <span className={`ox-order-status is-${label.tone}`}>{label.label}</span>
        {label.note ? <span className="ox-order-note">{label.note}</span> : null}
      </td>
      <td className="ox-order-actions">
        {row.continuable ? (
          <button type="button" className="ds-button" {...workingButton(props.opening !== null, props.onContinue, props.opening === row.id)}>
            {props.opening === row.id ? '正在打开…' : continueText(row.order)}
          </button>
        ) : label.tone === 'warn' ? (
          <button type="button" className="ds-button" onClick={() => props.onContact(contactProblem(row.id, row.name, row.amountCents))}>
            联系客服
          </button>
        ) : null}
        {props.managing ? null : row.deletable ? (
          <button type="button" className="ox-icon-button" aria-label={`删除订单 ${row.id}`} title="删除订单" onClick={props.onDelete}>
            <Trash2 size={16} aria-hidden="true" />
          </button>
        ) : (
          // Holds the delete icon's place, so every row's button ends at the same edge.
          <span className="ox-order-delete-slot" aria-hidden="true" />
        )}
      </td>
    </tr>
  );
}
