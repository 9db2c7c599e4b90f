import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installBridge, installMemoryStorage, removeBridge, removeMemoryStorage, type Answer } from '../../test/support/fakeBridge';
import type { DeviceSession, StoredSession } from './commands';
import { createSessionStore, isValidStoredSession } from './sessionStore';
import { StorageKeys } from './storage';

const NOW = 1_800_000_000_000;
const DAY = 86_400_000;
const session: DeviceSession = {
  userId: 'u1',
  deviceId: 'd1',
  deviceToken: 'oxt_token_123456',
  displayToken: 'oxt_to...3456',
  accountEmail: 'me@example.com',
};
const record = (lastUsedAt: number, s: Partial<DeviceSession> = {}): StoredSession => ({ session: { ...session, ...s }, lastUsedAt });

/** The keychain commands over one slot, with an optional override per command. */
function keychain(initial: unknown = null, overrides: Record<string, Answer> = {}) {
  const slot = { value: initial };
  const log: string[] = [];
  const answers: Record<string, Answer> = {
    load_persisted_session: async () => slot.value,
    save_persisted_session: async ({ stored }) => {
      slot.value = stored;
      return null;
    },
    clear_persisted_session: async () => {
      slot.value = null;
      return null;
    },
    ...overrides,
  };
  const logged = Object.fromEntries(
    Object.entries(answers).map(([name, answer]) => [
      name,
      async (args: Record<string, unknown>) => {
        log.push(`${name}:start`);
        try {
          return await answer(args);
        } finally {
          log.push(`${name}:end`);
        }
      },
    ]),
  );
  const fake = installBridge(logged);
  return { slot, log, ...fake };
}

let items: Map<string, string>;
beforeEach(() => void (items = installMemoryStorage()));
afterEach(() => {
  removeBridge();
  removeMemoryStorage();
});

describe('validity', () => {
  it.each([
    ['used now', record(NOW), true],
    ['59 s in the future', record(NOW + 59_000), true],
    ['61 s in the future', record(NOW + 61_000), false],
    ['a moment less than 30 days ago', record(NOW - 30 * DAY + 1), true],
    ['exactly 30 days ago', record(NOW - 30 * DAY), false],
    ['empty display token', record(NOW, { displayToken: '' }), false],
    ['empty user id', record(NOW, { userId: '' }), false],
    ['no e-mail', record(NOW, { accountEmail: null }), true],
    ['lastUsedAt as text', { session, lastUsedAt: String(NOW) }, false],
    ['lastUsedAt infinite', { session, lastUsedAt: Infinity }, false],
    ['no session', { lastUsedAt: NOW }, false],
    ['null', null, false],
  ])('%s: %s', (_name, value, valid) => expect(isValidStoredSession(value, NOW)).toBe(valid));
});

describe('restore inside the window', () => {
  it('returns the keychain record and leaves local storage empty', async () => {
    const { called } = keychain(record(NOW - DAY));
    items.set(StorageKeys.rememberedSession, 'junk');
    const store = createSessionStore();
    expect(store.isNative()).toBe(true);
    await expect(store.restore(NOW)).resolves.toEqual(session);
    expect(called()).toEqual(['load_persisted_session']);
    expect(items.has(StorageKeys.rememberedSession)).toBe(false);
  });

  it('moves a valid older local record into the keychain unchanged', async () => {
    const older = { ...record(NOW - DAY), extra: 'kept' };
    const { slot, called } = keychain(null);
    items.set(StorageKeys.rememberedSession, JSON.stringify(older));
    await expect(createSessionStore().restore(NOW)).resolves.toEqual(session);
    expect(called()).toEqual(['load_persisted_session', 'save_persisted_session']);
    expect(slot.value).toEqual(older);
    expect(items.has(StorageKeys.rememberedSession)).toBe(false);
  });

  it('clears an invalid keychain record and returns nothing', async () => {
    const { slot, called } = keychain(record(NOW - 31 * DAY));
    await expect(createSessionStore().restore(NOW)).resolves.toBeNull();
    expect(called()).toEqual(['load_persisted_session', 'clear_persisted_session']);
    expect(slot.value).toBeNull();
  });

  it('returns nothing when a command fails, and forgets the local record', async () => {
    keychain(null, { load_persisted_session: () => Promise.reject('无法读取已保存的登录状态') });
    items.set(StorageKeys.rememberedSession, JSON.stringify(record(NOW)));
    const store = createSessionStore();
    await expect(store.restore(NOW)).resolves.toBeNull();
    expect(items.size).toBe(0);
  });

  it('runs one restore for two callers', async () => {
    const { called } = keychain(record(NOW));
    const store = createSessionStore();
    const [a, b] = await Promise.all([store.restore(NOW), store.restore(NOW)]);
    expect(a).toEqual(session);
    expect(b).toBe(a);
    expect(called()).toEqual(['load_persisted_session']);
  });

  it('waits for queued operations before it reads', async () => {
    let release!: () => void;
    const { log } = keychain(null, {
      save_persisted_session: () => new Promise((resolve) => (release = () => resolve(null))),
    });
    const store = createSessionStore();
    const saved = store.save(session, NOW);
    const restored = store.restore(NOW);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(log).toEqual(['save_persisted_session:start']);
    release();
    await Promise.all([saved, restored]);
    expect(log).toEqual(['save_persisted_session:start', 'save_persisted_session:end', 'load_persisted_session:start', 'load_persisted_session:end']);
  });
});

describe('save, touch and clear', () => {
  it('a clear issued right after a save runs after the save settled, and a failed save does not stop it', async () => {
    let release!: (v: unknown) => void;
    const { log, slot } = keychain(null, {
      save_persisted_session: () => new Promise((_, reject) => (release = reject)),
    });
    const store = createSessionStore();
    const saved = store.save(session, NOW);
    const cleared = store.clear();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(log).toEqual(['save_persisted_session:start']);
    release('无法安全保存登录状态');
    await Promise.all([saved, cleared]);
    expect(log.slice(2)).toEqual(['clear_persisted_session:start', 'clear_persisted_session:end']);
    expect(slot.value).toBeNull();
  });

  it('touch stores a session once a day, and nothing once the token changed', async () => {
    const { called } = keychain(null);
    const store = createSessionStore();
    await store.save(session, NOW);
    await store.touch(session, NOW + 1000);
    await store.touch(session, NOW + DAY - 1);
    expect(called()).toEqual(['save_persisted_session']);
    await store.touch(session, NOW + DAY);
    expect(called()).toEqual(['save_persisted_session', 'save_persisted_session']);
    await store.touch({ ...session, accountEmail: 'new@example.com' }, NOW + DAY + 1);
    expect(called()).toHaveLength(3);
    await store.save({ ...session, deviceToken: 'other' }, NOW);
    await store.touch(session, NOW + 3 * DAY);
    await store.clear();
    await store.touch({ ...session, deviceToken: 'other' }, NOW + 3 * DAY);
    expect(called()).toEqual([...Array(4).fill('save_persisted_session'), 'clear_persisted_session']);
  });

  it('touch after a restore stores nothing while the keychain record is fresh', async () => {
    const { called } = keychain(record(NOW - 1000));
    const store = createSessionStore();
    await store.restore(NOW);
    await store.touch(session, NOW);
    expect(called()).toEqual(['load_persisted_session']);
  });
});

describe('outside the window', () => {
  it('keeps the record in local storage in a development build', async () => {
    const store = createSessionStore({ localFallback: true });
    expect(store.isNative()).toBe(false);
    expect(store.restoreLocal(NOW)).toBeNull();
    await store.save(session, NOW);
    expect(JSON.parse(items.get(StorageKeys.rememberedSession)!)).toEqual(record(NOW));
    expect(createSessionStore({ localFallback: true }).restoreLocal(NOW + 1000)).toEqual(session);
    items.set(StorageKeys.rememberedSession, '{');
    expect(createSessionStore({ localFallback: true }).restoreLocal(NOW)).toBeNull();
    expect(items.size).toBe(0);
  });

  it('never writes the token in clear in a release build, and drops a record it finds', async () => {
    const store = createSessionStore({ localFallback: false });
    await store.save(session, NOW);
    expect(items.size).toBe(0);
    items.set(StorageKeys.rememberedSession, JSON.stringify(record(NOW)));
    expect(store.restoreLocal(NOW)).toBeNull();
    expect(items.size).toBe(0);
  });

  it('a failing storage reads as nothing', async () => {
    installMemoryStorage(true);
    const store = createSessionStore({ localFallback: true });
    await store.save(session, NOW);
    expect(store.restoreLocal(NOW)).toBeNull();
  });
});
