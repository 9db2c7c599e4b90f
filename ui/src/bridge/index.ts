// The page's only way to the native side: named commands, native events and the shell's calls.
export {
  NOT_IN_SHELL,
  hasNativeBridge,
  isNativeShell,
  type DragRect,
  type EventHandler,
  type NativeEvent,
  type UnlistenFn,
  type WindowTheme,
} from './native';
export { invoke } from './invoke';
export { CODEX_INSTALL_PROGRESS, CODEX_UPDATE_PROGRESS, listen } from './events';
export { appVersion, exitProcess, restartProcess, setDragRegions, setWindowTheme, startDragging } from './shell';
export { DRAG_REGION_ATTRIBUTE, watchDragRegions } from './dragRegions';
