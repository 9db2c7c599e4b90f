import {
  codexAccountStatus,
  codexConfigWriter,
  isRealCodexConfigured,
  openCodexApp,
  probeOpenaiConfigDirect,
  setChatgptSystemProxy,
  setChatgptSystemProxyAgent,
  signOutOwnChatgptAccount,
  switchCodexToOwnAccount,
  type CodexAccountStatus,
  type CodexConfigRequest,
  type LocaleRelay,
  type RealCodexConfigInput,
  type SystemProxyStatus,
} from '../../native';

/** The native commands the account choice calls; tests hand in scripted ones. */
export interface AccountChoiceNative {
  codexAccountStatus(): Promise<CodexAccountStatus>;
  isRealCodexConfigured(input: RealCodexConfigInput): Promise<boolean>;
  writeConfig(request: CodexConfigRequest): Promise<unknown>;
  switchToOwn(): Promise<CodexAccountStatus>;
  signOutOwn(forget: boolean): Promise<CodexAccountStatus>;
  openCodexApp(relay: LocaleRelay): Promise<{ opened: boolean }>;
  setSystemProxyAgent(host: string, enabled: boolean): Promise<unknown>;
  setSystemProxy(host: string, enabled: boolean): Promise<SystemProxyStatus>;
  probeDirect(): Promise<boolean>;
}

export const bridgeAccountChoiceNative: AccountChoiceNative = {
  codexAccountStatus,
  isRealCodexConfigured,
  writeConfig: codexConfigWriter,
  switchToOwn: switchCodexToOwnAccount,
  signOutOwn: signOutOwnChatgptAccount,
  openCodexApp,
  setSystemProxyAgent: setChatgptSystemProxyAgent,
  setSystemProxy: setChatgptSystemProxy,
  probeDirect: probeOpenaiConfigDirect,
};
