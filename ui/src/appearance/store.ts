import { startTranslation } from '../i18n';
import {
  StorageKeys,
  invoke,
  isNativeShell,
  normalizeClarity,
  readGlassClarity,
  readReduceMotion,
  readTheme,
  readUiLanguage,
  setWindowTheme,
  writeItem,
  type ThemeChoice,
  type UiLanguage,
} from '../native';
import { createNativeGlue } from './nativeGlue';

/** The four appearance preferences. */
export interface AppearanceSnapshot {
  theme: ThemeChoice;
  reduceMotion: boolean;
  /** Glass clarity, whole per cent 0..100. */
  glass: number;
  /** The language the page shows. */
  language: UiLanguage;
  /** A language chosen whose texts could not be fetched: the page stays in `language` until they come. */
  languageFailed: UiLanguage | null;
}

const DARK_QUERY = '(prefers-color-scheme: dark)';

let snapshot: AppearanceSnapshot = { theme: 'system', reduceMotion: false, glass: 0, language: 'zh-CN', languageFailed: null };
const subscribers = new Set<() => void>();
let systemListenersInstalled = false;

const glue = createNativeGlue({
  inShell: isNativeShell,
  invoke: (name, args) => invoke(name, args),
  // The shell's window calls sit in the injected bridge, already present; there is nothing to fetch.
  windowModule: async () => ({ setWindowTheme }),
  requestFrame: (callback) => void requestAnimationFrame(() => callback()),
});

const root = () => document.documentElement;

function darkQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
}

/** "light" or "dark": "system" follows the colour-scheme media query, light without one. */
export function resolveTheme(theme: ThemeChoice): 'light' | 'dark' {
  if (theme !== 'system') return theme;
  return darkQuery()?.matches ? 'dark' : 'light';
}

const applyTheme = () => root().setAttribute('data-theme', resolveTheme(snapshot.theme));
const applyMotion = () => root().setAttribute('data-motion', snapshot.reduceMotion ? 'reduce' : 'full');

function applyClarity(): void {
  root().style.setProperty('--ds-glass-clarity', String(snapshot.glass / 100));
  glue.pushClarity(snapshot.glass);
}

let languageTicket = 0;

// The document's language is the one its texts are in: a language whose texts could not be
// fetched leaves the page, and puts its `lang` and the snapshot back, in the language shown before.
function applyLanguage(language: UiLanguage): Promise<void> {
  const ticket = ++languageTicket;
  root().setAttribute('lang', language);
  return startTranslation(language).then((shown) => {
    if (ticket !== languageTicket) return;
    root().setAttribute('lang', shown);
    const failed = shown === language ? null : language;
    if (snapshot.language === shown && snapshot.languageFailed === failed) return;
    snapshot = { ...snapshot, language: shown, languageFailed: failed };
    notify();
  });
}

// While the theme follows the system, a missed media-query event is caught up on the next focus or
// visibility change.
function installSystemThemeListeners(): void {
  if (systemListenersInstalled) return;
  systemListenersInstalled = true;
  const follow = () => {
    if (snapshot.theme === 'system') applyTheme();
  };
  const query = darkQuery();
  if (query) {
    if (typeof query.addEventListener === 'function') query.addEventListener('change', follow);
    else if (typeof query.addListener === 'function') query.addListener(follow);
  }
  window.addEventListener('focus', follow);
  document.addEventListener('visibilitychange', follow);
}

// Subscribers are called synchronously, in the order they subscribed, after each change.
function notify(): void {
  for (const subscriber of [...subscribers]) subscriber();
}

/**
 * Reads the stored preferences and applies them; called once, before the first render. Settles
 * once the interface language is in place, which for another language than simplified Chinese
 * waits for its dictionary.
 */
export function initAppearance(): Promise<void> {
  snapshot = { ...snapshot, theme: readTheme() };
  applyTheme();
  snapshot = { ...snapshot, reduceMotion: readReduceMotion() };
  applyMotion();
  snapshot = { ...snapshot, glass: readGlassClarity() };
  applyClarity();
  const languageReady = applyLanguage(readUiLanguage());
  installSystemThemeListeners();
  void glue.pushTheme(snapshot.theme, () => snapshot.glass);
  return languageReady;
}

/** Asks the window which native effects it draws and marks the document root; once, at start. */
export const queryWindowCapabilities = (element: Element = document.documentElement) => glue.queryCapabilities(element);

/** The signed-in frame reports whether the sidebar is on screen. */
export const setSidebarVisible = (visible: boolean) => glue.setSidebarVisible(visible);

export function setTheme(theme: ThemeChoice): void {
  snapshot = { ...snapshot, theme };
  writeItem(StorageKeys.theme, theme);
  applyTheme();
  void glue.pushTheme(theme, () => snapshot.glass);
  notify();
}

export function setReduceMotion(reduceMotion: boolean): void {
  snapshot = { ...snapshot, reduceMotion };
  writeItem(StorageKeys.reduceMotion, reduceMotion ? 'on' : 'off');
  applyMotion();
  notify();
}

export function setGlass(clarity: number, persist = true): void {
  snapshot = { ...snapshot, glass: normalizeClarity(clarity) };
  if (persist) writeItem(StorageKeys.glassClarity, String(snapshot.glass));
  applyClarity();
  notify();
}

function chooseLanguage(language: UiLanguage): Promise<void> {
  snapshot = { ...snapshot, language, languageFailed: null };
  writeItem(StorageKeys.uiLanguage, language);
  const applied = applyLanguage(language);
  notify();
  return applied;
}

export function setLanguage(language: UiLanguage): void {
  void chooseLanguage(language);
}

/** Fetches again the texts of a chosen language that failed to come; the frame asks on each navigation. */
export function retryLanguage(): void {
  if (snapshot.languageFailed) void applyLanguage(snapshot.languageFailed);
}

export const appearanceSnapshot = () => snapshot;

export function subscribeAppearance(subscriber: () => void): () => void {
  subscribers.add(subscriber);
  return () => void subscribers.delete(subscriber);
}

declare const __OXTAVEN_TEST_HOOKS__: boolean;

// The browser tests switch the language of a page in whatever state it is in, which a reload would
// lose; the returned promise settles once the language is in place, or has failed to come.
if (__OXTAVEN_TEST_HOOKS__) {
  (globalThis as Record<string, unknown>).__oxtavenAppearance = { setLanguage: chooseLanguage };
}
