import type { DeviceSession } from '../native/commands';
import { readAnswer } from './answer';
import { LlmApiError } from './errors';
import { readStateEvents } from './eventStream';
import { apiRoot } from './gateway';
import { mapAccountState, mapSession, type AccountState } from './accountRecords';
import {
  mapBillingPackages,
  mapPaymentOrder,
  mapPaymentOrders,
  mapProofResult,
  mapSupportRequests,
  type BillingPackage,
  type PaymentOrder,
  type ProofResult,
  type SupportRequest,
} from './billingRecords';
import { asObject } from './wire';

export type FetchFn = (input: string, init?: RequestInit) => Promise<Response>;

/** The only two calls with a time-out; both give up after 15 seconds. */
export interface ApiTimings {
  supportRequestMs: number;
  createOrderMs: number;
}

export const DEFAULT_API_TIMINGS: ApiTimings = { supportRequestMs: 15_000, createOrderMs: 15_000 };

export interface ApiClientOptions {
  fetch?: FetchFn;
  /** A monotonic clock in milliseconds, for the order time corrections. */
  clock?: () => number;
  timings?: Partial<ApiTimings>;
}

export type LoginMode = 'login' | 'register';

export interface LoginRequest {
  identifier: string;
  password: string;
  inviteCode?: string;
  installId?: string;
  mode?: LoginMode;
  stableDeviceId?: string;
  verificationCode?: string;
}

export interface SupportRequestInput {
  kind: string;
  description: string;
  contact: string;
}

export interface ApiClient {
  readonly root: string;
  sendRegistrationEmailCode(email: string): Promise<{ expiresInSeconds: unknown }>;
  sendPasswordResetCode(email: string): Promise<{ expiresInSeconds: unknown }>;
  resetPassword(email: string, code: string, newPassword: string): Promise<void>;
  loginOrRegister(request: LoginRequest): Promise<DeviceSession>;
  logout(token: string): Promise<void>;
  getState(token: string): Promise<AccountState>;
  subscribeToStateEvents(token: string, onEvent: () => void, signal: AbortSignal): Promise<never>;
  getBillingPackages(token: string): Promise<BillingPackage[]>;
  createManualPaymentOrder(token: string, packageId: string, provider: string): Promise<PaymentOrder>;
  getManualPaymentOrder(token: string, orderId: string): Promise<PaymentOrder>;
  getManualPaymentOrders(token: string): Promise<PaymentOrder[]>;
  deleteManualPaymentOrders(token: string, orderIds: string[]): Promise<unknown>;
  deferManualPaymentOrder(token: string, orderId: string): Promise<void>;
  submitManualPaymentProof(token: string, orderId: string, image: string): Promise<ProofResult>;
  submitSupportRequest(token: string, request: SupportRequestInput): Promise<unknown>;
  getMySupportRequests(token: string): Promise<SupportRequest[]>;
  markSupportRequestRead(token: string, requestId: string, messageId: string): Promise<void>;
  replyToSupportRequest(token: string, requestId: string, body: string): Promise<SupportRequest>;
  deleteSupportRequest(token: string, requestId: string): Promise<void>;
  markReferralConfigured(token: string): Promise<unknown>;
}

const bearer = (token: string) => ({ authorization: `Bearer ${token}` });
const json = (body: unknown) => ({ headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
const segment = (id: string) => encodeURIComponent(id);

/** Sets `key` to the trimmed value only when that is not blank. */
function putTrimmed(body: Record<string, string>, key: string, value: string | undefined) {
  const trimmed = value?.trim();
  if (trimmed) body[key] = trimmed;
}

export function createApiClient(baseUrl: string, options: ApiClientOptions = {}): ApiClient {
  const root = apiRoot(baseUrl);
  const doFetch: FetchFn = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
  const clock = options.clock ?? (() => performance.now());
  const timings = { ...DEFAULT_API_TIMINGS, ...options.timings };

  function send(method: string, path: string, init: { token?: string; body?: unknown; signal?: AbortSignal } = {}) {
    const headers: Record<string, string> = init.token !== undefined ? bearer(init.token) : {};
    const request: RequestInit = { method, headers, signal: init.signal };
    if (init.body !== undefined) {
      const { headers: contentType, body } = json(init.body);
      Object.assign(headers, contentType);
      request.body = body;
    }
    return doFetch(`${root}${path}`, request);
  }

  const call = async (method: string, path: string, init?: { token?: string; body?: unknown; signal?: AbortSignal }) =>
    readAnswer(await send(method, path, init));

  /** Races a request against a timer that aborts it and fails with `text`. */
  async function withTimeout<T>(ms: number, text: string, run: (signal: AbortSignal) => Promise<T>): Promise<T> {
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const expired = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        controller.abort();
        reject(new Error(text));
      }, ms);
    });
    try {
      return await Promise.race([run(controller.signal), expired]);
    } finally {
      clearTimeout(timer);
    }
  }

  const codeLifetime = (body: Record<string, unknown>) => ({ expiresInSeconds: body.expires_in_seconds });

  return {
    root,

    async sendRegistrationEmailCode(email) {
      return codeLifetime(await call('POST', '/api/auth/email-code', { body: { email: email.trim() } }));
    },

    async sendPasswordResetCode(email) {
      return codeLifetime(await call('POST', '/api/auth/password-reset/code', { body: { email: email.trim() } }));
    },

    async resetPassword(email, code, newPassword) {
      await call('POST', '/api/auth/password-reset', {
        body: { email: email.trim(), verification_code: code.trim(), new_password: newPassword },
      });
    },

    async loginOrRegister(request) {
      const identifier = request.identifier.trim();
      if (!identifier) throw new Error('请输入邮箱');
      if (!request.password) throw new Error('请输入密码');
      const body: Record<string, string> = { identifier, password: request.password };
      putTrimmed(body, 'invite_code', request.inviteCode);
      putTrimmed(body, 'install_id', request.installId);
      putTrimmed(body, 'stable_device_id', request.stableDeviceId);
      if (request.mode) body.mode = request.mode;
      if (request.mode === 'register') putTrimmed(body, 'verification_code', request.verificationCode);
      return mapSession(await call('POST', '/api/auth/login', { body }), identifier);
    },

    async logout(token) {
      const response = await send('POST', '/api/auth/logout', { token });
      if ((response.status >= 200 && response.status <= 299) || response.status === 401) {
        await response.body?.cancel().catch(() => undefined);
        return;
      }
      await readAnswer(response);
    },

    async getState(token) {
      return mapAccountState(await call('GET', '/api/me/state', { token }));
    },

    async subscribeToStateEvents(token, onEvent, signal) {
      const response = await doFetch(`${root}/api/me/events`, {
        method: 'GET',
        headers: { ...bearer(token), accept: 'text/event-stream' },
        signal,
      });
      if (response.status < 200 || response.status > 299 || !response.body) {
        await response.body?.cancel().catch(() => undefined);
        throw new LlmApiError(`状态推送连接失败（${response.status}）`, response.status);
      }
      return readStateEvents(response.body, onEvent, signal);
    },

    async getBillingPackages(token) {
      return mapBillingPackages(await call('GET', '/api/billing/packages', { token }));
    },

    async createManualPaymentOrder(token, packageId, provider) {
      return withTimeout(timings.createOrderMs, '创建订单超时，请检查网络后重试', async (signal) => {
        const started = clock();
        const body = await call('POST', '/api/billing/orders', {
          token,
          signal,
          body: { package_id: packageId, provider, confirmation_mode: 'receipt_auto' },
        });
        return mapPaymentOrder(body, 'created', clock() - started);
      });
    },

    async getManualPaymentOrder(token, orderId) {
      const started = clock();
      const body = await call('GET', `/api/billing/orders/${segment(orderId)}`, { token });
      return mapPaymentOrder(body, 'single', clock() - started);
    },

    async getManualPaymentOrders(token) {
      return mapPaymentOrders(await call('GET', '/api/billing/orders', { token }));
    },

    async deleteManualPaymentOrders(token, orderIds) {
      return (await call('POST', '/api/billing/orders/delete', { token, body: { order_ids: orderIds } })).deleted;
    },

    async deferManualPaymentOrder(token, orderId) {
      await call('POST', `/api/billing/orders/${segment(orderId)}/defer`, { token });
    },

    async submitManualPaymentProof(token, orderId, image) {
      return mapProofResult(
        await call('POST', `/api/billing/orders/${segment(orderId)}/proof`, {
          token,
          body: { proof_image_base64: image },
        }),
      );
    },

    async submitSupportRequest(token, request) {
      return withTimeout(timings.supportRequestMs, '发送超时，请检查网络后重试', (signal) =>
        call('POST', '/api/support/requests', {
          token,
          signal,
          body: { kind: request.kind, description: request.description, contact: request.contact },
        }),
      );
    },

    async getMySupportRequests(token) {
      return mapSupportRequests(await call('GET', '/api/me/support/requests', { token }));
    },

    async markSupportRequestRead(token, requestId, messageId) {
      await call('POST', `/api/me/support/requests/${segment(requestId)}/read`, { token, body: { messageId } });
    },

    async replyToSupportRequest(token, requestId, body) {
      const answer = await call('POST', `/api/me/support/requests/${segment(requestId)}/messages`, {
        token,
        body: { body },
      });
      return asObject(answer.data);
    },

    async deleteSupportRequest(token, requestId) {
      await call('DELETE', `/api/me/support/requests/${segment(requestId)}`, { token });
    },

    async markReferralConfigured(token) {
      return call('POST', '/api/referrals/configured', { token });
    },
  };
}
