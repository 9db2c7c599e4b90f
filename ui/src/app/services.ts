import { createApiClient, gatewayBaseUrl, type ApiClient } from '../api';
import { createSessionStore, type SessionStore } from '../native';

/** The two services the root hands down: the gateway client and the session store. */
export interface RootServices {
  api: ApiClient;
  store: SessionStore;
}

export const createRootServices = (): RootServices => ({
  api: createApiClient(gatewayBaseUrl()),
  store: createSessionStore(),
});
