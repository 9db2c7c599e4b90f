import {
  weixinConnectQrStart,
  weixinConnectQrStatus,
  weixinConnectRuntimeStatus,
  weixinConnectSaveSettings,
  weixinConnectSettings,
  weixinConnectStart,
  weixinConnectStatus,
  weixinConnectStop,
} from '../../native';
import type { WeixinCommands } from './controller';

/** The page's commands as the window's native side serves them. */
export const nativeWeixinCommands: WeixinCommands = {
  settings: weixinConnectSettings,
  saveSettings: weixinConnectSaveSettings,
  status: weixinConnectStatus,
  start: weixinConnectStart,
  stop: weixinConnectStop,
  qrStart: weixinConnectQrStart,
  qrStatus: weixinConnectQrStatus,
  runtimeStatus: weixinConnectRuntimeStatus,
};
