import { vi } from 'vitest';
import type { EventHandler, ShellBridge } from '../../src/native/native';

type Globals = { __OXTAVEN_BRIDGE__?: unknown; __OXTAVEN_NATIVE__?: unknown; localStorage?: unknown };
const globals = globalThis as Globals;

export type Answer = (args: Record<string, unknown>) => Promise<unknown>;

/** A stand-in for the injected bridge: commands answer from a table, events fan out to listeners. */
export function installBridge(answers: Record<string, Answer> = {}) {
  const listeners = new Map<string, Set<EventHandler>>();
  let nextId = 1;
  const bridge = {
    invoke: vi.fn((name: string, args: Record<string, unknown>) => {
      const answer = answers[name];
      return answer ? answer(args) : Promise.reject(`unknown command ${name}`);
    }),
    listen: vi.fn(async (event: string, handler: EventHandler) => {
      const set = listeners.get(event) ?? new Set<EventHandler>();
      listeners.set(event, set);
      set.add(handler);
      return vi.fn(() => void set.delete(handler));
    }),
    version: vi.fn(async () => '0.1.24'),
    exit: vi.fn(async () => {}),
    restart: vi.fn(async () => Promise.reject('restart refused')),
    setTheme: vi.fn(async () => {}),
    startDragging: vi.fn(async () => {}),
    setDragRegions: vi.fn(async () => {}),
  } satisfies ShellBridge;
  globals.__OXTAVEN_BRIDGE__ = bridge;
  globals.__OXTAVEN_NATIVE__ = true;
  const emit = (event: string, payload: unknown) =>
    listeners.get(event)?.forEach((h) => h({ event, id: nextId++, payload }));
  /** The names of the commands called so far, in order. */
  const called = () => bridge.invoke.mock.calls.map(([name]) => name);
  return { bridge, emit, called };
}

export function removeBridge() {
  delete globals.__OXTAVEN_BRIDGE__;
  delete globals.__OXTAVEN_NATIVE__;
}

/** A local storage held in a map; `failing` makes every call throw, as a disabled storage does. */
export function installMemoryStorage(failing = false) {
  const items = new Map<string, string>();
  const guard = () => {
    if (failing) throw new DOMException('denied', 'SecurityError');
  };
  const storage = {
    getItem: (k: string) => (guard(), items.has(k) ? items.get(k)! : null),
    setItem: (k: string, v: string) => (guard(), void items.set(k, String(v))),
    removeItem: (k: string) => (guard(), void items.delete(k)),
    clear: () => items.clear(),
    key: (i: number) => [...items.keys()][i] ?? null,
    get length() {
      return items.size;
    },
  };
  globals.localStorage = storage;
  return items;
}

export function removeMemoryStorage() {
  delete globals.localStorage;
}
