import type { ReferralRecord } from '../../api';
import { TableScrollShell, Written, formatCount, useFormatDate } from '../../shared';
import { recordRow } from './records';

/** "邀请记录": one row per invited friend. */
export function ReferralRecords({ records }: { records: readonly ReferralRecord[] }) {
  const rows = records.map(recordRow);
  const formatDate = useFormatDate();
  return (
    <section className="ox-card ox-referral-records">
      <h2>邀请记录</h2>
      {rows.length === 0 ? (
        <p className="ox-empty-note">暂无邀请记录</p>
      ) : (
        <div className="ox-referral-table" role="table" aria-label="邀请记录">
          <div className="ox-referral-row is-head" role="row">
            <span role="columnheader">好友账号</span>
            <span role="columnheader">注册奖励</span>
            <span role="columnheader">充值奖励</span>
            <span role="columnheader">邀请时间</span>
            <span role="columnheader">状态</span>
          </div>
          <TableScrollShell rowsKey={records}>
            {rows.map((row, index) => (
              <div key={`${row.account}-${index}`} className="ox-referral-row" role="row">
                <Written role="cell" title={row.account} text={row.account} />
                <span role="cell">{`${formatCount(row.signup)} 次`}</span>
                <span role="cell">
                  {`${formatCount(row.recharge)} 次`}
                  {row.active > 0 ? <small>{`（另有历史奖励 ${formatCount(row.active)} 次）`}</small> : null}
                </span>
                <span role="cell">{formatDate(row.invitedAt, 'dateTime')}</span>
                <span role="cell" className={`ox-referral-status ${row.live ? 'is-live' : 'is-waiting'}`}>{`● ${row.status}`}</span>
              </div>
            ))}
          </TableScrollShell>
        </div>
      )}
    </section>
  );
}
