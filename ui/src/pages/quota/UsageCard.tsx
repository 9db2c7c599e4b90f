import { useId, useState } from 'react';
import type { QuotaDetails } from '../../api';
import { TabList, formatCount, tabPanelProps, useCountUp } from '../../shared';
import { PERIOD_TABS, hasPeriodSwitch, periodBars, periodTitle, periodTotal, type Period } from './usageBars';

/** Usage by week, and by month and year when the gateway sends those series. */
export function UsageCard({ quota, now }: { quota: QuotaDetails; now: Date }) {
  const switchable = hasPeriodSwitch(quota);
  const [chosen, setChosen] = useState<Period>('week');
  const period = switchable ? chosen : 'week';
  const total = periodTotal(period, quota);
  const shown = useCountUp(total);
  const bars = periodBars(period, quota, now);
  const tabs = useId();

  return (
    <section className="ox-card ox-usage-card" data-period={period}>
      <div className="ox-usage-head">
        <h2>{periodTitle(period, now)}</h2>
        {switchable ? (
          <TabList
            base={tabs}
            label="统计周期"
            className="ox-segmented"
            tabs={PERIOD_TABS.map(([key, label]) => ({ key, label }))}
            selected={period}
            onSelect={setChosen}
            onePanel
          />
        ) : null}
      </div>
      {/* Without the switch the figures are the card's own, of the week. */}
      <div {...(switchable ? tabPanelProps(tabs, period, true) : {})}>
        <p className="ox-usage-figure">
          <strong>{formatCount(shown)}</strong>
          <span> 次</span>
        </p>
        {switchable ? (
          <ul className="ox-usage-summary">
            {PERIOD_TABS.filter(([id]) => id !== period).map(([id, label]) => (
              <li key={id}>
                <span>{label}</span>
                <strong>{formatCount(periodTotal(id, quota))}</strong>
                <span> 次</span>
              </li>
            ))}
          </ul>
        ) : null}
        <ol className={`ox-usage-bars is-${period}`}>
          {bars.map((bar) => (
            <li key={bar.key} className={`ox-usage-bar${bar.today ? ' is-today' : ''}${bar.value > 0 ? ' is-used' : ''}`} aria-label={bar.ariaLabel}>
              <span className="ox-usage-bar-fill" style={{ height: bar.height }} />
              <span className="ox-usage-bar-label" aria-hidden="true">
                {bar.label}
              </span>
            </li>
          ))}
        </ol>
      </div>
    </section>
  );
}
