import { invoke } from './invoke';

// Every native command the interface calls, typed with the fields it reads. The interface calls
// no other command. Each call rejects with the command's error text (a plain string).

export interface CodexInstallation {
  installed: boolean;
  readyForOxtaven?: boolean;
  downloadRequired: boolean;
  currentVersion: string | null;
  currentBuild: number | null;
  installPath: string | null;
  localizationStatus?: string;
  localizationReason?: string;
}

export interface CodexUpdateCheck {
  installed: boolean;
  updateAvailable: boolean;
  currentVersion: string | null;
  currentBuild: number | null;
  latestVersion: string | null;
  latestBuild: number | null;
  downloadSize: number | null;
  installPath: string | null;
}

export interface CodexInstallResult {
  installed: boolean;
  alreadyInstalled?: boolean;
  appPath: string | null;
  message: string;
}

export interface LocaleRelay {
  host: string;
  port: number;
  secure: boolean;
}

export interface CodexAccountStatus {
  mode: 'own' | 'oxtaven' | 'none';
  ownLogin: boolean;
  ownAccountName: string | null;
}

/** The Codex configuration input: its keys are snake_case on purpose, as the native side reads them. */
export interface RealCodexConfigInput {
  gateway_base_url: string;
  model: string;
  provider: string;
  device_token: string;
  allow_real_write: boolean;
}

/** The same input as the application root hands it around. */
export interface CodexConfigRequest {
  gatewayBaseUrl: string;
  model: string;
  provider: string;
  deviceToken: string;
  allowRealWrite: boolean;
}

export interface DeviceSession {
  userId: string;
  deviceId: string;
  deviceToken: string;
  displayToken: string;
  accountEmail: string | null;
}

/** The stored session record: the session and when it was last used (ms since the epoch). */
export interface StoredSession {
  session: DeviceSession;
  lastUsedAt: number;
}

export type SystemProxyStatus = 'applied' | 'removed' | 'foreign';

export interface WindowGlassCapabilities {
  nativeWindow: boolean;
  nativeSidebar: boolean;
}

export interface PublicWeixinSettings {
  enabled: boolean;
  baseUrl: string;
  routeTag: string;
  hasToken: boolean;
}

export type WeixinState = 'starting' | 'running' | 'retrying' | 'expired' | 'error' | 'stopping' | 'stopped';

export interface WeixinConnectStatus {
  state: WeixinState;
  message: string;
  canStart: boolean;
  accountId: string;
  hasToken: boolean;
  lastPeerId: string | null;
  lastMessageAtMs: number | null;
  processedMessages: number;
}

export interface WeixinQrPayload {
  status: string;
  qrContent: string;
  qrSvg: string;
  accountId: string;
  hasToken: boolean;
}

export interface WeixinRuntimeStatus {
  ready: boolean;
  reason: string;
  message: string;
  cliStatus: string;
  cliVersion: string | null;
}

// ChatGPT app
export const detectCodexInstallation = () => invoke<CodexInstallation>('detect_codex_installation');
export const checkCodexUpdate = () => invoke<CodexUpdateCheck>('check_codex_update');
export const installCodexApp = (requestId: string, forceRepair?: boolean) =>
  invoke<CodexInstallResult>('install_codex_app', forceRepair ? { requestId, forceRepair: true } : { requestId });
export const updateCodexApp = (args: {
  requestId: string;
  expectedFromBuild: number;
  expectedToBuild: number;
  expectedPath: string;
}) => invoke<unknown>('update_codex_app', { ...args });
export const openCodexApp = (relay: LocaleRelay) => invoke<{ opened: boolean }>('open_codex_app', { relay });

// Codex account
export const codexAccountStatus = () => invoke<CodexAccountStatus>('codex_account_status');
export const writeRealCodexConfig = (input: RealCodexConfigInput) =>
  invoke<unknown>('write_real_codex_config', { input });
export const isRealCodexConfigured = (input: RealCodexConfigInput) =>
  invoke<boolean>('is_real_codex_configured', { input: { ...input, allow_real_write: false } });
export const switchCodexToOwnAccount = () => invoke<CodexAccountStatus>('switch_codex_to_own_account');
export const signOutOwnChatgptAccount = (forget: boolean) =>
  invoke<CodexAccountStatus>('sign_out_own_chatgpt_account', { forget });

/** The root's Codex configuration writer: the camelCase request becomes the snake_case `input`. */
export const codexConfigWriter = (request: CodexConfigRequest) =>
  writeRealCodexConfig({
    gateway_base_url: request.gatewayBaseUrl,
    model: request.model,
    provider: request.provider,
    device_token: request.deviceToken,
    allow_real_write: request.allowRealWrite,
  });

// Keychain records
export const stableDeviceId = () => invoke<string>('stable_device_id');
export const saveSavedLogin = (identifier: string, password: string) =>
  invoke<null>('save_saved_login', { identifier, password });
export const loadSavedLoginPassword = (identifier: string) =>
  invoke<string | null>('load_saved_login_password', { identifier });
export const deleteSavedLogin = (identifier: string) => invoke<null>('delete_saved_login', { identifier });
export const loadPersistedSession = () => invoke<unknown>('load_persisted_session');
export const savePersistedSession = (stored: unknown) => invoke<null>('save_persisted_session', { stored });
export const clearPersistedSession = () => invoke<null>('clear_persisted_session');

// Locale relay
export const probeOpenaiConfigDirect = () => invoke<boolean>('probe_openai_config_direct');
export const setChatgptSystemProxy = (host: string, enabled: boolean) =>
  invoke<SystemProxyStatus>('set_chatgpt_system_proxy', { host, enabled });
export const setChatgptSystemProxyAgent = (host: string, enabled: boolean) =>
  invoke<null>('set_chatgpt_system_proxy_agent', { host, enabled });

// Shell and window
export const setSelfUpdateActive = (active: boolean) => invoke<null>('set_self_update_active', { active });
export const prepareAppRelaunch = () => invoke<null>('prepare_app_relaunch');
export const windowGlassCapabilities = () => invoke<WindowGlassCapabilities>('window_glass_capabilities');
export const setNativeGlassClarity = (clarity: number) => invoke<null>('set_native_glass_clarity', { clarity });
export const setNativeSidebarVisible = (visible: boolean) => invoke<null>('set_native_sidebar_visible', { visible });

// WeChat connection
export const weixinConnectSettings = () => invoke<PublicWeixinSettings>('weixin_connect_settings');
export const weixinConnectSaveSettings = (input: { codexApiKey: string; codexGatewayBaseUrl: string }) =>
  invoke<PublicWeixinSettings>('weixin_connect_save_settings', { input });
export const weixinConnectStatus = () => invoke<WeixinConnectStatus>('weixin_connect_status');
export const weixinConnectStart = () => invoke<WeixinConnectStatus>('weixin_connect_start');
export const weixinConnectStop = () => invoke<WeixinConnectStatus>('weixin_connect_stop');
export const weixinConnectLogoutStop = () => invoke<null>('weixin_connect_logout_stop');
export const weixinConnectQrStart = (baseUrl: string, routeTag: string) =>
  invoke<WeixinQrPayload>('weixin_connect_qr_start', { baseUrl, routeTag });
export const weixinConnectQrStatus = () => invoke<WeixinQrPayload>('weixin_connect_qr_status');
export const weixinConnectRuntimeStatus = () => invoke<WeixinRuntimeStatus>('weixin_connect_runtime_status');
