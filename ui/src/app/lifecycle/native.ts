import {
  CODEX_INSTALL_PROGRESS,
  CODEX_UPDATE_PROGRESS,
  checkCodexUpdate,
  detectCodexInstallation,
  installCodexApp,
  listen,
  openCodexApp,
  updateCodexApp,
  weixinConnectRuntimeStatus,
  weixinConnectStart,
  type CodexInstallation,
  type CodexInstallResult,
  type CodexUpdateCheck,
  type LocaleRelay,
  type UnlistenFn,
  type WeixinRuntimeStatus,
} from '../../native';

/** The native commands and events the lifecycle uses; tests hand in scripted ones. */
export interface LifecycleNative {
  detect(): Promise<CodexInstallation>;
  checkUpdate(): Promise<CodexUpdateCheck>;
  install(requestId: string, forceRepair: boolean): Promise<CodexInstallResult>;
  update(args: { requestId: string; expectedFromBuild: number; expectedToBuild: number; expectedPath: string }): Promise<unknown>;
  open(relay: LocaleRelay): Promise<{ opened: boolean }>;
  weixinRuntimeStatus(): Promise<WeixinRuntimeStatus>;
  weixinStart(): Promise<unknown>;
  /** Subscribes to the install progress event; each payload is handed over unchecked. */
  onInstallProgress(handler: (payload: unknown) => void): Promise<UnlistenFn>;
  onUpdateProgress(handler: (payload: unknown) => void): Promise<UnlistenFn>;
}

export const bridgeLifecycleNative: LifecycleNative = {
  detect: detectCodexInstallation,
  checkUpdate: checkCodexUpdate,
  install: installCodexApp,
  update: updateCodexApp,
  open: openCodexApp,
  weixinRuntimeStatus: weixinConnectRuntimeStatus,
  weixinStart: weixinConnectStart,
  onInstallProgress: (handler) => listen(CODEX_INSTALL_PROGRESS, (event) => handler(event.payload)),
  onUpdateProgress: (handler) => listen(CODEX_UPDATE_PROGRESS, (event) => handler(event.payload)),
};
