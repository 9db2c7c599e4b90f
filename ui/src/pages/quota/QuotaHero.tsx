import type { CreditGrant } from '../../api';
import { CallUnitExplainer, formatCount, useCountUp, type QuotaSummary } from '../../shared';
import { compositionLabel, compositionSegments } from './grants';

/** The available calls, their total and share left, and what they are made of. */
export function QuotaHero({ summary, active }: { summary: QuotaSummary; active: readonly CreditGrant[] }) {
  const shown = useCountUp(summary.available);
  const segments = compositionSegments(active);
  return (
    <section className="ox-card ox-quota-hero">
      <div className="ox-quota-hero-head">
        <h2>可用额度</h2>
        <CallUnitExplainer />
      </div>
      <p className="ox-quota-hero-figure">
        <strong>{formatCount(shown)}</strong>
        <span> 次</span>
      </p>
      <p className="ox-quota-hero-line">{`共 ${formatCount(summary.total)} 次 · 本期剩余 ${summary.percent}%`}</p>
      {segments.length === 0 ? (
        <p className="ox-empty-note">暂无可用额度</p>
      ) : (
        <>
          <div className="ox-composition-bar" role="img" aria-label={compositionLabel(segments, summary.used)}>
            {segments.map((s) => (
              <span key={s.key} className={`ox-composition-segment ${s.colour}`} style={{ width: `${s.width}%` }}>
                <span className="ox-composition-fill" style={{ width: `${s.fill}%` }} />
              </span>
            ))}
          </div>
          <ul className="ox-composition-legend">
            {segments.map((s) => (
              <li key={s.key}>
                <span className={`ox-grant-dot ${s.colour}`} aria-hidden="true" />
                <span>{s.label}</span>
                <strong>{formatCount(s.remaining)}</strong>
                <span>{`/ ${formatCount(s.size)}`}</span>
              </li>
            ))}
            <li className="is-used">{`已使用 ${formatCount(summary.used)}`}</li>
          </ul>
        </>
      )}
    </section>
  );
}
