import { Gift, Package, RefreshCw } from 'lucide-react';
import { useMemo } from 'react';
import type { CreditGrant, QuotaDetails, Usage } from '../../api';
import type { Navigate } from '../../frame/pages';
import { activeGrants, quotaSummary } from '../../shared';
import '../../styles/quota.css';
import { GrantDetails } from './GrantDetails';
import { QuotaHero } from './QuotaHero';
import { UsageCard } from './UsageCard';
import { useRefresh } from './useRefresh';

export interface QuotaPageProps {
  usage: Usage;
  quotaDetails: QuotaDetails;
  creditGrants: readonly CreditGrant[];
  navigate: Navigate;
  /** Reads the account state once; rejects when that fails. */
  onRefresh: () => Promise<void>;
}

/** 我的额度: the remaining calls, what they are made of, usage over time, and the grants. */
export function QuotaPage(props: QuotaPageProps) {
  const { busy, failed, run } = useRefresh(props.onRefresh);
  const now = new Date();
  // Worked out again only when the grants change, so the grant table keeps its measurements.
  const active = useMemo(() => activeGrants(props.creditGrants), [props.creditGrants]);
  const summary = quotaSummary(props.usage, props.creditGrants, now.getTime());

  return (
    <section className="ox-page ox-quota-page" data-page="quota">
      <header className="ox-page-header">
        <div className="ox-page-header-text">
          <h1>我的额度</h1>
          <p className="ox-page-subtitle">查看剩余额度和使用情况</p>
        </div>
        <div className="ox-page-actions">
          <button type="button" className="ox-icon-button" aria-label="刷新额度" title="刷新额度" aria-busy={busy || undefined} onClick={run}>
            <RefreshCw size={16} className={busy ? 'ox-spin' : undefined} aria-hidden="true" />
          </button>
          <button type="button" className="ds-button" onClick={() => props.navigate('referral')}>
            <Gift size={16} aria-hidden="true" />
            邀请好友赚额度
          </button>
          <button type="button" className="ds-button ds-button-primary" onClick={() => props.navigate('purchase')}>
            <Package size={16} aria-hidden="true" />
            购买额度
          </button>
        </div>
      </header>
      {failed ? (
        <p className="ox-inline-error" role="alert">
          刷新失败，请检查网络后重试
        </p>
      ) : null}
      <QuotaHero summary={summary} active={active} />
      <div className="ox-quota-cards">
        <UsageCard quota={props.quotaDetails} now={now} />
        <GrantDetails grants={active} />
      </div>
    </section>
  );
}
