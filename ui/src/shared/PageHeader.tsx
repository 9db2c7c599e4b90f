import type { ReactNode } from 'react';
import { QuotaBadge } from './QuotaBadge';

/** The header of the detail pages: title, subtitle and the quota badge. */
export function PageHeader(props: { title: ReactNode; subtitle?: ReactNode; remaining: number; onOpenQuota: () => void }) {
  return (
    <header className="ox-page-header">
      <div className="ox-page-header-text">
        {/* Where the focus lands when what held it on the page goes away. */}
        <h1 tabIndex={-1}>{props.title}</h1>
        {props.subtitle ? <p className="ox-page-subtitle">{props.subtitle}</p> : null}
      </div>
      <QuotaBadge remaining={props.remaining} onOpen={props.onOpenQuota} />
    </header>
  );
}
