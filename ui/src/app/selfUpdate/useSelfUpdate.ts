import { useEffect, useMemo, useSyncExternalStore } from 'react';
import { createUpdateAdapter } from './adapter';
import { createSelfUpdate, type SelfUpdate, type SelfUpdateState } from './controller';

export interface SelfUpdateView {
  state: SelfUpdateState;
  /** The version button, the card's "重新检查" and the settings page's "检查更新". */
  check: () => void;
  install: () => void;
  defer: () => void;
}

/** The application root's self-update: created once, its schedule running while mounted. */
export function useSelfUpdate(make: () => SelfUpdate = () => createSelfUpdate({ adapter: createUpdateAdapter() })) {
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const selfUpdate = useMemo(make, []);
  useEffect(() => selfUpdate.start(), [selfUpdate]);
  const state = useSyncExternalStore(selfUpdate.subscribe, selfUpdate.state);
  return useMemo<SelfUpdateView>(
    () => ({
      state,
      check: () => void selfUpdate.check('manual'),
      install: () => void selfUpdate.install(),
      defer: () => selfUpdate.defer(),
    }),
    [state, selfUpdate],
  );
}
