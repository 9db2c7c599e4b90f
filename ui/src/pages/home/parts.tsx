import { Check, CircleCheck, Sparkles, TriangleExclamationPoint } from 'lucide-react';
import type { ReactNode } from 'react';
import { BrandDrawing } from '../../brand/BrandDrawing';
import { BRAND_COLOURS, BRAND_COLOURS_DIMMED } from '../../brand/mark';
import { staggerStyle } from '../../shared';

export const BRAND_LINE = '/assets/brand/oxtaven-line.svg';

/** A section holding the hero column and, when given, a panel beside it. */
export function StatePage({ name, heading, hero, panel }: { name: string; heading?: string; hero: ReactNode; panel?: ReactNode }) {
  return (
    <section className={`ox-home-state is-${name}${panel ? ' has-panel' : ''}`} data-home-state={name}>
      {heading ? <h1 className="ds-visually-hidden">{heading}</h1> : null}
      <div className="ox-home-hero">{hero}</div>
      {panel ? <div className="ox-home-panel ds-stagger" style={staggerStyle(2)}>{panel}</div> : null}
    </section>
  );
}

/**
 * The brand flower with its glow; dimmed on the failure pages, ringed while opening. Its breath
 * fades the drawing's line and the glow's colours (both following --ox-breath), not the element.
 */
export function BrandFlower({ dimmed = false, ringed = false }: { dimmed?: boolean; ringed?: boolean }) {
  return (
    <div className={`ox-brand-flower${dimmed ? ' is-dimmed' : ''}${ringed ? ' is-ringed' : ''}`} aria-hidden="true">
      <span className="ox-brand-flower-glow" />
      <BrandDrawing className="ox-brand-flower-line" colours={dimmed ? BRAND_COLOURS_DIMMED : BRAND_COLOURS} />
    </div>
  );
}

const CHIP_ICONS = { accent: Sparkles, warn: TriangleExclamationPoint, ok: CircleCheck };

export function StatusChip({ tone, children, index = 1 }: { tone: 'accent' | 'warn' | 'ok'; children: ReactNode; index?: number }) {
  const Icon = CHIP_ICONS[tone];
  return (
    <span className={`ox-status-chip is-${tone} ds-stagger`} style={staggerStyle(index)}>
      <Icon size={14} strokeWidth={1.9} aria-hidden="true" />
      {children}
    </span>
  );
}

const RADIUS = 104;
const CIRCUMFERENCE = 2 * Math.PI * RADIUS;

/**
 * The ring around the brand mark: filled to `value` of `max`, or a short arc spinning when there
 * is no value. Exposed as a progress bar with its label.
 */
export function ProgressHalo(props: { label: string; status: string; caption: string; value: number | null; max?: number; spinning?: boolean }) {
  const max = props.max ?? 100;
  const share = props.value === null ? 24 : Math.max(2, Math.min(100, (props.value / max) * 100));
  const spinning = props.spinning ?? props.value === null;
  return (
    <div
      className="ox-progress-halo"
      role="progressbar"
      aria-label={props.label}
      aria-valuemin={props.value === null ? undefined : 0}
      aria-valuemax={props.value === null ? undefined : max}
      aria-valuenow={props.value ?? undefined}
    >
      <svg viewBox="0 0 220 220" aria-hidden="true" className={spinning ? 'is-spinning' : undefined}>
        <circle className="ox-halo-track" cx="110" cy="110" r={RADIUS} />
        <circle
          className="ox-halo-value"
          cx="110"
          cy="110"
          r={RADIUS}
          strokeDasharray={`${(share / 100) * CIRCUMFERENCE} ${CIRCUMFERENCE}`}
          transform="rotate(-90 110 110)"
        />
      </svg>
      <img className="ox-halo-mark" src={BRAND_LINE} alt="" aria-hidden="true" draggable={false} />
      <strong className="ox-halo-status">{props.status}</strong>
      <span className="ox-halo-caption">{props.caption}</span>
    </div>
  );
}

export interface StepItem {
  title: string;
  detail: string;
}

/** Numbered steps: done ones show a check, the running one a spinner, waiting ones their number. */
export function StepList({ steps, current }: { steps: StepItem[]; current: number }) {
  return (
    <ol className="ox-step-list">
      {steps.map((step, i) => {
        const n = i + 1;
        const state = n < current ? 'done' : n === current ? 'running' : 'waiting';
        return (
          <li key={step.title} className={`ox-step is-${state}`} aria-current={state === 'running' ? 'step' : undefined}>
            <span className="ox-step-mark" aria-hidden="true">
              {state === 'done' ? <Check size={14} strokeWidth={2.2} /> : state === 'running' ? <span className="ox-spinner" /> : n}
            </span>
            <span className="ox-step-text">
              <strong>{step.title}</strong>
              <span>{step.detail}</span>
            </span>
          </li>
        );
      })}
    </ol>
  );
}

/** A thin bar: filled to `percent`, or moving without a value when it is null. */
export function ProgressBar({ percent, label }: { percent: number | null; label: string }) {
  return (
    <div
      className={`ox-progress-bar${percent === null ? ' is-indeterminate' : ''}`}
      role="progressbar"
      aria-label={label}
      aria-valuemin={percent === null ? undefined : 0}
      aria-valuemax={percent === null ? undefined : 100}
      aria-valuenow={percent ?? undefined}
    >
      <span style={percent === null ? undefined : { width: `${percent}%` }} />
    </div>
  );
}
