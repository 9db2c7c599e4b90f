// The appearance store (theme, reduced motion, glass clarity, interface language), its marks on
// the document root, and the native window glue.
export {
  appearanceSnapshot,
  initAppearance,
  queryWindowCapabilities,
  resolveTheme,
  retryLanguage,
  setGlass,
  setLanguage,
  setReduceMotion,
  setSidebarVisible,
  setTheme,
  subscribeAppearance,
  type AppearanceSnapshot,
} from './store';
export { installMotionClock } from './motionClock';
export { useAppearance, type AppearanceView } from './useAppearance';
export { LanguageFailedNotice } from './LanguageFailedNotice';
export { LANGUAGE_OPTIONS, THEME_OPTIONS, clarityDescription } from './options';
