import type { ReactNode } from 'react';
import { useRovingGroup } from './rovingFocus';

export interface TabItem<K extends string> {
  key: K;
  label: ReactNode;
}

const tabId = (base: string, key: string) => `${base}-tab-${key}`;
const panelId = (base: string, key: string, onePanel = false) => (onePanel ? `${base}-panel` : `${base}-panel-${key}`);

/**
 * The props of the panel that the tab `key` of the list `base` shows; with `onePanel`, of the one
 * panel whose content every tab changes, `key` being the selected tab.
 */
export function tabPanelProps(base: string, key: string, onePanel = false) {
  return { id: panelId(base, key, onePanel), role: 'tabpanel', 'aria-labelledby': tabId(base, key) } as const;
}

interface TabListProps<K extends string> {
  /** Names the tabs and their panels; `useId` gives one. */
  base: string;
  label: string;
  tabs: TabItem<K>[];
  selected: K;
  onSelect: (key: K) => void;
  className?: string;
  /** The tabs change the content of one panel rather than show a panel each. */
  onePanel?: boolean;
}

/**
 * A row of tabs with one tab stop, the selected tab: Left and Right (wrapping) and Home and End
 * move to a tab and show it at once, as a click does.
 */
export function TabList<K extends string>({ base, label, tabs, selected, onSelect, className = 'ox-tabs', onePanel }: TabListProps<K>) {
  const roving = useRovingGroup(
    'tab',
    tabs.length,
    tabs.findIndex((tab) => tab.key === selected),
    'row',
    (index) => onSelect(tabs[index].key),
  );
  return (
    <div className={className} role="tablist" aria-label={label} {...roving.groupProps}>
      {tabs.map((tab, index) => (
        <button
          key={tab.key}
          id={tabId(base, tab.key)}
          type="button"
          role="tab"
          aria-selected={tab.key === selected}
          aria-controls={panelId(base, tab.key, onePanel)}
          className={tab.key === selected ? 'is-selected' : undefined}
          {...roving.itemProps(index)}
          onClick={() => onSelect(tab.key)}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );
}
