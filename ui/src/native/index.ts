// The page's only way to the native side: named commands, native events, the shell's calls, the
// guarded local storage and the session store.
export {
  NOT_IN_SHELL,
  errorText,
  hasNativeBridge,
  isNativeShell,
  type DragRect,
  type EventHandler,
  type NativeEvent,
  type UnlistenFn,
  type UpdateDownloadEvent,
  type UpdateFound,
  type WindowTheme,
} from './native';
export { invoke } from './invoke';
export {
  CODEX_INSTALL_PROGRESS,
  CODEX_UPDATE_PROGRESS,
  listen,
  type CodexInstallProgress,
  type CodexUpdateProgress,
} from './events';
export {
  appVersion,
  checkForUpdate,
  downloadAndInstallUpdate,
  exitProcess,
  restartProcess,
  setDragRegions,
  setWindowTheme,
  startDragging,
} from './shell';
export { DRAG_REGION_ATTRIBUTE, watchDragRegions } from './dragRegions';
export * from './commands';
export { classifyWeixinRuntimeError, type WeixinRuntimeError } from './weixinRuntimeError';
export * from './storage';
export { createSessionStore, isValidStoredSession, type SessionStore } from './sessionStore';
