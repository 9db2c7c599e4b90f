// The ChatGPT app's lifecycle: the installation record, the home state, install, update, open and
// the WeChat resume.
export { Lifecycle, type LifecycleAccount, type LifecycleOptions } from './controller';
export { bridgeLifecycleNative, type LifecycleNative } from './native';
export { configurationMessage, diagnostic, homeStateOf, type InstallationRecord, type LifecycleState } from './record';
export { DEFAULT_LIFECYCLE_TIMINGS, type LifecycleTimings } from './timings';
export { useChatGptApp, type ChatGptApp } from './useChatGptApp';
