// The globals the window shell injects at document start, and the two tests that tell whether the
// page runs inside the window at all (it also runs in a plain browser while it is developed).

/** One emission of a native event, as the shell hands it to a listener. */
export interface NativeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (event: NativeEvent<T>) => void;
export type UnlistenFn = () => void;

/** A window drag region in CSS pixels, relative to the page's viewport. */
export interface DragRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** "light" or "dark"; null follows the system appearance. */
export type WindowTheme = 'light' | 'dark' | null;

/** An update the updater plug-in found; `rid` is its handle for the download. */
export interface UpdateFound {
  rid: number;
  currentVersion: string;
  version: string;
  notes: string;
  date: string | null;
}

/** One report of a running update download. */
export type UpdateDownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** The shell's updater plug-in. */
export interface UpdaterBridge {
  check(timeoutMs?: number): Promise<UpdateFound | null>;
  downloadAndInstall(rid: number, onEvent: (event: UpdateDownloadEvent) => void): Promise<null>;
}

/** `window.__OXTAVEN_BRIDGE__`. Every promise rejects with a plain text. */
export interface ShellBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<UnlistenFn>;
  version(): Promise<string>;
  exit(code: number): Promise<void>;
  restart(): Promise<void>;
  setTheme(theme: WindowTheme): Promise<void>;
  startDragging(): Promise<void>;
  setDragRegions(rects: DragRect[]): Promise<void>;
  updater?: UpdaterBridge;
}

interface ShellGlobals {
  __OXTAVEN_BRIDGE__?: ShellBridge;
  __OXTAVEN_NATIVE__?: boolean;
}

const shellGlobals = (): ShellGlobals => globalThis as ShellGlobals;

/** The failure text of every bridge call made outside the window. */
export const NOT_IN_SHELL = 'native bridge is not available';

/** The shell's bridge object, or undefined outside the window. */
export function nativeBridge(): ShellBridge | undefined {
  const bridge = shellGlobals().__OXTAVEN_BRIDGE__;
  return typeof bridge === 'object' && bridge !== null ? bridge : undefined;
}

/** Presence test of the session store: the bridge object is in the page. */
export function hasNativeBridge(): boolean {
  return nativeBridge() !== undefined;
}

/** Presence test of the appearance code: the shell's marker flag is set. */
export function isNativeShell(): boolean {
  return shellGlobals().__OXTAVEN_NATIVE__ === true;
}

/**
 * Failures cross the bridge as plain texts. The shell already rejects with one; anything else
 * (a fault in the injected script, say) is turned into one here so callers see a single shape.
 */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason === null || reason === undefined) return '';
  return String(reason);
}

/** Runs one call on the bridge, rejecting with a plain text outside the window or on failure. */
export function callBridge<T>(call: (bridge: ShellBridge) => Promise<T>): Promise<T> {
  const bridge = nativeBridge();
  if (!bridge) return Promise.reject(NOT_IN_SHELL);
  try {
    return Promise.resolve(call(bridge)).catch((reason: unknown) => Promise.reject(errorText(reason)));
  } catch (reason) {
    return Promise.reject(errorText(reason));
  }
}
