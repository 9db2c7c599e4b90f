// Small pieces the checkout views share: the package icon, the progress steps, the detail list.
import { CircleHelp, Package } from 'lucide-react';
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { IconTile, PageHeader } from '../../shared';
import { packageTone } from '../../shared/packages';
import type { Navigate } from '../../frame/pages';

export function PackageIcon({ calls }: { calls: unknown }) {
  return <IconTile icon={Package} tone={packageTone(calls)} className="ox-package-icon" />;
}

export type ProgressState = 'done' | 'active' | 'todo' | 'failed';

export interface ProgressItem {
  marker: string;
  label: string;
  state: ProgressState;
  note?: string;
}

/** The numbered steps at the top of a checkout view; a step already done shows a check. */
export function CheckoutProgress({ items }: { items: ProgressItem[] }) {
  return (
    <ol className="ox-checkout-progress">
      {items.map((item) => (
        <li key={item.label} className={`is-${item.state}`} aria-current={item.state === 'active' ? 'step' : undefined}>
          <span className="ox-checkout-progress-marker" aria-hidden="true">
            {item.state === 'done' ? '✓' : item.marker}
          </span>
          <span className="ox-checkout-progress-text">
            <span className="ox-checkout-progress-label">{item.label}</span>
            {item.note ? <span className="ox-checkout-progress-note">{item.note}</span> : null}
          </span>
        </li>
      ))}
    </ol>
  );
}

/** Term and value pairs of an order's facts. */
export function Details({ rows, className = '' }: { rows: [term: string, value: ReactNode][]; className?: string }) {
  return (
    <dl className={`ox-checkout-details ${className}`.trim()}>
      {rows.map(([term, value]) => (
        <div key={term}>
          <dt>{term}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

/** The page header of the checkout views, with the quota badge. */
export function CheckoutHeader(props: { title: string; subtitle: string; remaining: number; navigate: Navigate }) {
  return <PageHeader title={props.title} subtitle={props.subtitle} remaining={props.remaining} onOpenQuota={() => props.navigate('quota')} />;
}

/** The view's outer section, marked with its step. */
/** Scrolls every scrolled box around `element`, and the window, back to the top. */
function scrollAroundToTop(element: HTMLElement): void {
  for (let box = element.parentElement; box; box = box.parentElement) {
    if (box.scrollTop > 0) box.scrollTop = 0;
  }
  if (window.scrollY > 0) window.scrollTo(0, 0);
}

/**
 * A checkout step's page. Each step opens at its top: the content area keeps its scroll from the
 * step before, which would hide the new step's title.
 */
export function CheckoutSection({ step, children, className = '' }: { step: string; children: ReactNode; className?: string }) {
  const section = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    if (section.current) scrollAroundToTop(section.current);
  }, [step]);
  return (
    <section ref={section} className={`ox-page ox-purchase ${className}`.trim()} data-step={step}>
      {children}
    </section>
  );
}

/** A question with a link-like button after it, such as "确认时间较长？" + "查看帮助". */
export function HelpLine({ question, action, onClick }: { question: string; action: string; onClick: () => void }) {
  return (
    <p className="ox-checkout-help">
      <span>{question}</span>
      <button type="button" className="ox-text-button" onClick={onClick}>
        <CircleHelp size={14} aria-hidden="true" />
        {action}
      </button>
    </p>
  );
}
