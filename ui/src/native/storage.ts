// The webview's local storage, guarded: a storage that throws (disabled, full, sandboxed) reads as
// the key's default and loses the write. Every key the interface uses is named here.

export const StorageKeys = {
  rememberedSession: 'oxtaven_remembered_session_v1',
  loginHistory: 'oxtaven_login_history_v1',
  installId: 'oxtaven_codex_install_id',
  chatgptAccount: 'oxtaven_chatgpt_account_v1',
  chatgptOwnRemoved: 'oxtaven_chatgpt_own_removed_v1',
  systemProxyHost: 'oxtaven_chatgpt_system_proxy_host',
  systemProxyStatus: 'oxtaven_chatgpt_system_proxy_status_v1',
  legacySystemProxy: 'oxtaven_chatgpt_system_proxy',
  theme: 'oxtaven_theme_v1',
  reduceMotion: 'oxtaven_reduce_motion_v1',
  glassClarity: 'oxtaven_glass_clarity_v1',
  legacyGlass: 'oxtaven_glass_v1',
  uiLanguage: 'oxtaven_ui_language_v1',
  lowQuotaReminder: 'oxtaven_low_quota_reminder_v1',
} as const;

export type StorageKey = (typeof StorageKeys)[keyof typeof StorageKeys];

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

export function readItem(key: StorageKey): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a value; false when the storage refused it. */
export function writeItem(key: StorageKey, value: string): boolean {
  try {
    const s = storage();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeItem(key: StorageKey): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // a storage that cannot remove cannot be helped
  }
}

// Login history: most recent first, at most 20, no two equal ignoring case.

export const LOGIN_HISTORY_LIMIT = 20;

export function readLoginHistory(): string[] {
  const text = readItem(StorageKeys.loginHistory);
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
  } catch {
    return [];
  }
}

export const sameIdentifier = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The history with `identifier` in front, any entry equal to it ignoring case dropped. */
export function withIdentifierFirst(history: readonly string[], identifier: string): string[] {
  return [identifier, ...history.filter((entry) => !sameIdentifier(entry, identifier))].slice(0, LOGIN_HISTORY_LIMIT);
}

export function writeLoginHistory(history: readonly string[]): void {
  writeItem(StorageKeys.loginHistory, JSON.stringify(history));
}

// Install id, created at the first sign-in attempt; when storage fails, a fresh one serves that
// attempt only.

function randomId(): string {
  const crypto = globalThis.crypto as Crypto | undefined;
  if (crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now()}_${Math.random().toString(36).slice(2)}${Math.random().toString(36).slice(2)}`;
}

export function installId(): string {
  const stored = readItem(StorageKeys.installId);
  if (stored && stored.trim()) return stored;
  const fresh = `oxtaven_codex_install_${randomId()}`;
  writeItem(StorageKeys.installId, fresh);
  return fresh;
}

// Codex account choice and the locale relay.

export type ChatgptAccountChoice = 'own' | 'oxtaven';

/** The stored choice, or null when the user never made one. */
export function readChatgptAccountChoice(): ChatgptAccountChoice | null {
  const value = readItem(StorageKeys.chatgptAccount);
  if (value === null) return null;
  return value === 'own' ? 'own' : 'oxtaven';
}

export const writeChatgptAccountChoice = (choice: ChatgptAccountChoice) => writeItem(StorageKeys.chatgptAccount, choice);

export const readChatgptOwnRemoved = () => readItem(StorageKeys.chatgptOwnRemoved) === '1';

export function writeChatgptOwnRemoved(removed: boolean): void {
  if (removed) writeItem(StorageKeys.chatgptOwnRemoved, '1');
  else removeItem(StorageKeys.chatgptOwnRemoved);
}

/** The relay host of the last successful proxy switch, or null (the gateway's host applies). */
export function readSystemProxyHost(): string | null {
  const host = readItem(StorageKeys.systemProxyHost);
  return host ? host : null;
}

/** Records a successful proxy switch. */
export function writeSystemProxyOutcome(host: string, status: string, wanted: boolean, at: Date = new Date()): void {
  writeItem(StorageKeys.systemProxyHost, host);
  writeItem(StorageKeys.systemProxyStatus, JSON.stringify({ status, wanted, at: at.toISOString() }));
}

export const removeLegacySystemProxy = () => removeItem(StorageKeys.legacySystemProxy);

// Appearance and reminders.

export type ThemeChoice = 'light' | 'dark' | 'system';
export type UiLanguage = 'zh-CN' | 'en' | 'zh-TW' | 'ja' | 'ko';

export function readTheme(): ThemeChoice {
  const value = readItem(StorageKeys.theme);
  return value === 'light' || value === 'dark' ? value : 'system';
}

export const readReduceMotion = () => readItem(StorageKeys.reduceMotion) === 'on';

/** Clarity in whole per cent: non-finite gives 0, else rounded and clamped to 0..100. */
export function normalizeClarity(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' ? Number(value) : Number.NaN;
  if (!Number.isFinite(n)) return 0;
  return Math.min(100, Math.max(0, Math.round(n)));
}

const LEGACY_GLASS: Record<string, number> = { subtle: 20, standard: 65, vivid: 90 };

export function readGlassClarity(): number {
  const stored = readItem(StorageKeys.glassClarity);
  if (stored !== null) return normalizeClarity(stored);
  const legacy = readItem(StorageKeys.legacyGlass);
  return legacy !== null && Object.hasOwn(LEGACY_GLASS, legacy) ? LEGACY_GLASS[legacy] : 0;
}

export function readUiLanguage(): UiLanguage {
  const value = readItem(StorageKeys.uiLanguage);
  return value === 'en' || value === 'zh-TW' || value === 'ja' || value === 'ko' ? value : 'zh-CN';
}

export const readLowQuotaReminder = () => readItem(StorageKeys.lowQuotaReminder) !== 'off';
