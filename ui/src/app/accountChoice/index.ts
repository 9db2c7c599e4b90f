// The Codex account choice: which account Codex signs in with, the configuration step, switching,
// the own-login manager, the reachability cache and the locale relay switch.
export { AccountChoice, NO_SESSION, REOPEN_FAILED, SWITCH_FAILED, type AccountChoiceContext, type OwnLoginAction } from './controller';
export { bridgeAccountChoiceNative, type AccountChoiceNative } from './native';
export { RELAY_PORT, relayDescriptorFor } from './relay';
export { accountView, type AccountChoiceState, type PendingQuestion } from './view';
