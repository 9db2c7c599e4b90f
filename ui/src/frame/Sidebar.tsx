import { Fragment, type ReactNode } from 'react';
import { DRAG_REGION_ATTRIBUTE } from '../native';
import { PAGES, type PageId } from './pages';

const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' };

/** The sidebar: drag strip, brand, the eight page buttons in their groups, and the footer. */
export function Sidebar(props: { page: PageId; onNavigate: (page: PageId) => void; signOutError: string | null; footer: ReactNode }) {
  let group: string | null = null;
  return (
    <aside className="ox-sidebar">
      <div className="ox-drag-strip" {...dragRegion} />
      <div className="ox-sidebar-brand">
        <img src="/assets/brand/oxtaven-line.svg" alt="" aria-hidden="true" draggable={false} />
        <span>Oxtaven</span>
      </div>
      <nav className="ox-nav" aria-label="Oxtaven 导航">
        {PAGES.map((entry) => {
          const heading = entry.group !== group ? entry.group : null;
          group = entry.group;
          const current = entry.id === props.page;
          const Icon = entry.icon;
          return (
            <Fragment key={entry.id}>
              {heading ? <p className="ox-nav-group">{heading}</p> : null}
              <button
                type="button"
                className={`ox-nav-item${current ? ' is-current' : ''}`}
                aria-current={current ? 'page' : undefined}
                onClick={() => props.onNavigate(entry.id)}
              >
                <Icon size={18} strokeWidth={current ? 1.9 : 1.7} aria-hidden="true" />
                {entry.label}
              </button>
            </Fragment>
          );
        })}
        {props.signOutError ? (
          <p className="ox-sign-out-error" role="alert">
            {props.signOutError}
          </p>
        ) : null}
      </nav>
      <div className="ox-sidebar-footer">{props.footer}</div>
    </aside>
  );
}
