import { callBridge, type DragRect, type WindowTheme } from './native';

// The shell's built-in calls. The native side checks each against its permission table; every
// failure rejects with a plain text.

/** The application's version, as the updater reports it. */
export const appVersion = (): Promise<string> => callBridge((bridge) => bridge.version());

export const exitProcess = (code = 0): Promise<void> => callBridge((bridge) => bridge.exit(code));

export const restartProcess = (): Promise<void> => callBridge((bridge) => bridge.restart());

/** Sets the window's theme; null follows the system appearance. */
export const setWindowTheme = (theme: WindowTheme): Promise<void> =>
  callBridge((bridge) => bridge.setTheme(theme));

export const startDragging = (): Promise<void> => callBridge((bridge) => bridge.startDragging());

/** Replaces the set of page areas from which the window can be dragged. */
export const setDragRegions = (rects: DragRect[]): Promise<void> =>
  callBridge((bridge) => bridge.setDragRegions(rects));
