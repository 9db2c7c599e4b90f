import { useSyncExternalStore } from 'react';
import {
  appearanceSnapshot,
  setGlass,
  setLanguage,
  setReduceMotion,
  setTheme,
  subscribeAppearance,
  type AppearanceSnapshot,
} from './store';

export interface AppearanceView extends AppearanceSnapshot {
  setTheme: typeof setTheme;
  setReduceMotion: typeof setReduceMotion;
  setGlass: typeof setGlass;
  setLanguage: typeof setLanguage;
}

const setters = { setTheme, setReduceMotion, setGlass, setLanguage };

/** The appearance snapshot and its four setters; re-read on every change while mounted. */
export function useAppearance(): AppearanceView {
  const snapshot = useSyncExternalStore(subscribeAppearance, appearanceSnapshot);
  return { ...snapshot, ...setters };
}
