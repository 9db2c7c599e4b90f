import type { CreditGrant } from '../../api';
import { TableScrollShell, formatCount, useFormatDate } from '../../shared';
import { grantLabel } from './grants';

/** "额度明细": one row per active grant. */
export function GrantDetails({ grants }: { grants: readonly CreditGrant[] }) {
  const formatDate = useFormatDate();
  return (
    <section className="ox-card ox-grant-card">
      <h2>额度明细</h2>
      {grants.length === 0 ? (
        <p className="ox-empty-note">暂无可用额度</p>
      ) : (
        <TableScrollShell rowsKey={grants}>
          <ul className="ox-grant-rows">
            {grants.map((grant, index) => (
              <li key={typeof grant.id === 'string' ? grant.id : index} className="ox-grant-row">
                <span className={`ox-grant-dot is-grant-${index % 6}`} aria-hidden="true" />
                <span className="ox-grant-name">
                  <strong>{grantLabel(grant)}</strong>
                  <span>{`${formatDate(String(grant.expiresAt ?? ''), 'date')}到期`}</span>
                </span>
                <span className="ox-grant-figures">
                  <strong>{`剩余 ${formatCount(Number(grant.remainingCalls))} 次`}</strong>
                  <span>{`共 ${formatCount(Number(grant.amountCalls))} 次`}</span>
                </span>
              </li>
            ))}
          </ul>
        </TableScrollShell>
      )}
    </section>
  );
}
