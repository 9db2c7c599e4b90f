import {
  NOT_IN_SHELL,
  callBridge,
  type DragRect,
  type UpdateDownloadEvent,
  type UpdateFound,
  type WindowTheme,
} from './native';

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

/** Asks the updater plug-in for a newer version; null when there is none. */
export const checkForUpdate = (timeoutMs: number): Promise<UpdateFound | null> =>
  callBridge((bridge) => (bridge.updater ? bridge.updater.check(timeoutMs) : Promise.reject(NOT_IN_SHELL)));

/** Downloads, verifies and installs the update of handle `rid`, reporting through `onEvent`. */
export const downloadAndInstallUpdate = (
  rid: number,
  onEvent: (event: UpdateDownloadEvent) => void,
): Promise<null> =>
  callBridge((bridge) =>
    bridge.updater ? bridge.updater.downloadAndInstall(rid, onEvent) : Promise.reject(NOT_IN_SHELL),
  );
