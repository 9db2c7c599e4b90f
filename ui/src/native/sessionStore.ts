import {
  clearPersistedSession,
  loadPersistedSession,
  savePersistedSession,
  type DeviceSession,
  type StoredSession,
} from './commands';
import { hasNativeBridge } from './native';
import { readItem, removeItem, StorageKeys, writeItem } from './storage';

/** A stored record may carry a clock slightly ahead of ours. */
export const FUTURE_TOLERANCE_MS = 60_000;
/** A record not used for this long is no longer restored. */
export const SESSION_LIFETIME_MS = 30 * 24 * 60 * 60 * 1000;
/** Touch stores the session again at most this often. */
export const TOUCH_INTERVAL_MS = 24 * 60 * 60 * 1000;

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value.length > 0;

/** Whether `value` is a stored session record that may be restored at `now`. */
export function isValidStoredSession(value: unknown, now: number): value is StoredSession {
  if (typeof value !== 'object' || value === null) return false;
  const { session, lastUsedAt } = value as { session?: unknown; lastUsedAt?: unknown };
  if (typeof session !== 'object' || session === null) return false;
  const s = session as Record<string, unknown>;
  if (![s.userId, s.deviceId, s.deviceToken, s.displayToken].every(nonEmptyText)) return false;
  if (typeof lastUsedAt !== 'number' || !Number.isFinite(lastUsedAt)) return false;
  return lastUsedAt <= now + FUTURE_TOLERANCE_MS && now - lastUsedAt < SESSION_LIFETIME_MS;
}

/** The session of a valid record, with exactly the five fields. */
function sessionOf(record: StoredSession): DeviceSession {
  const { userId, deviceId, deviceToken, displayToken, accountEmail } = record.session;
  return { userId, deviceId, deviceToken, displayToken, accountEmail: typeof accountEmail === 'string' ? accountEmail : null };
}

const sameSession = (a: DeviceSession, b: DeviceSession) =>
  a.userId === b.userId &&
  a.deviceId === b.deviceId &&
  a.deviceToken === b.deviceToken &&
  a.displayToken === b.displayToken &&
  a.accountEmail === b.accountEmail;

function readLocalRecord(): { present: boolean; value: unknown } {
  const text = readItem(StorageKeys.rememberedSession);
  if (text === null) return { present: false, value: undefined };
  try {
    return { present: true, value: JSON.parse(text) };
  } catch {
    return { present: true, value: undefined };
  }
}

export interface SessionStore {
  /** Whether the session lives in the keychain (inside the window); saved passwords need it. */
  isNative(): boolean;
  /** Inside the window: the remembered session, or null. One restore runs at a time. */
  restore(now?: number): Promise<DeviceSession | null>;
  /** Outside the window: the remembered session from local storage, read at once. */
  restoreLocal(now?: number): DeviceSession | null;
  save(session: DeviceSession, now?: number): Promise<void>;
  touch(session: DeviceSession, now?: number): Promise<void>;
  clear(): Promise<void>;
}

export interface SessionStoreOptions {
  native?: () => boolean;
  /**
   * Outside the window the record can only live in local storage, with the token in clear. That is
   * acceptable while the page is developed in a browser and never in a shipped build.
   */
  localFallback?: boolean;
}

export function createSessionStore(options: SessionStoreOptions = {}): SessionStore {
  const native = options.native ?? hasNativeBridge;
  const localFallback = options.localFallback ?? import.meta.env.DEV;

  let currentToken: string | null = null;
  let lastStored: StoredSession | undefined;
  let inFlight: Promise<DeviceSession | null> | undefined;

  // Native store operations run one after another; a failure does not stop the queue.
  let tail: Promise<unknown> = Promise.resolve();
  const enqueue = <T>(operation: () => Promise<T>): Promise<T> => {
    const run = tail.then(operation);
    tail = run.catch(() => undefined);
    return run;
  };

  async function restoreNative(now: number): Promise<DeviceSession | null> {
    try {
      const local = readLocalRecord();
      const older = isValidStoredSession(local.value, now) ? local.value : undefined;
      const stored = await loadPersistedSession();
      let result: StoredSession | undefined;
      if (isValidStoredSession(stored, now)) {
        result = stored;
      } else {
        if (stored !== null && stored !== undefined) await clearPersistedSession().catch(() => undefined);
        if (older) {
          // The older record moves into the keychain exactly as it was stored.
          await savePersistedSession(older);
          result = older;
        }
      }
      const session = result ? sessionOf(result) : null;
      lastStored = session && result ? { session, lastUsedAt: result.lastUsedAt } : undefined;
      removeItem(StorageKeys.rememberedSession);
      currentToken = session?.deviceToken ?? null;
      return session;
    } catch {
      lastStored = undefined;
      removeItem(StorageKeys.rememberedSession);
      currentToken = null;
      return null;
    }
  }

  function restoreLocal(now = Date.now()): DeviceSession | null {
    const local = readLocalRecord();
    if (!local.present) {
      currentToken = null;
      return null;
    }
    if (!localFallback || !isValidStoredSession(local.value, now)) {
      void clear();
      return null;
    }
    const session = sessionOf(local.value);
    currentToken = session.deviceToken;
    return session;
  }

  function restore(now = Date.now()): Promise<DeviceSession | null> {
    if (!native()) return Promise.resolve(restoreLocal(now));
    if (!inFlight) {
      // Queued saves and clears settle before the keychain is read.
      const run = enqueue(() => restoreNative(now));
      inFlight = run;
      void run.finally(() => {
        if (inFlight === run) inFlight = undefined;
      });
    }
    return inFlight;
  }

  async function save(session: DeviceSession, now = Date.now()): Promise<void> {
    currentToken = session.deviceToken;
    const record: StoredSession = { session: { ...session }, lastUsedAt: now };
    if (!native()) {
      if (localFallback && writeItem(StorageKeys.rememberedSession, JSON.stringify(record))) lastStored = record;
      return;
    }
    removeItem(StorageKeys.rememberedSession);
    await enqueue(() => savePersistedSession(record)).then(
      () => {
        // A clear issued meanwhile wins: the record is no longer the one in use.
        if (currentToken === record.session.deviceToken) lastStored = record;
      },
      () => undefined,
    );
  }

  async function touch(session: DeviceSession, now = Date.now()): Promise<void> {
    if (currentToken !== session.deviceToken) return;
    if (lastStored && sameSession(lastStored.session, session)) {
      const age = now - lastStored.lastUsedAt;
      if (age >= 0 && age < TOUCH_INTERVAL_MS) return;
    }
    await save(session, now);
  }

  async function clear(): Promise<void> {
    currentToken = null;
    lastStored = undefined;
    const queued = native() ? enqueue(() => clearPersistedSession()).catch(() => undefined) : undefined;
    removeItem(StorageKeys.rememberedSession);
    await queued;
  }

  return { isNative: native, restore, restoreLocal, save, touch, clear };
}
