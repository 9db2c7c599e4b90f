import { afterEach, describe, expect, it, vi } from 'vitest';
import { createApiClient, type FetchFn } from './client';
import { LlmApiError, isAuthFailure, networkErrorText } from './errors';
import { apiRoot } from './gateway';
import { displayToken } from './accountRecords';

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

/** A fetch that answers every request with `answer` and records what was sent. */
function fakeFetch(answer: (sent: Sent) => Response | Promise<Response>) {
  const sent: Sent[] = [];
  const fetch: FetchFn = async (url, init = {}) => {
    const s: Sent = {
      url,
      method: init.method ?? 'GET',
      headers: (init.headers ?? {}) as Record<string, string>,
      body: typeof init.body === 'string' ? JSON.parse(init.body) : init.body,
    };
    sent.push(s);
    return answer(s);
  };
  return { fetch, sent };
}

const jsonAnswer = (body: unknown, status = 200) =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });

const STATE = {
  account_email: '  me@example.com ',
  usage: { today_tokens: '12', monthly_remaining_calls: null, overage_enabled: 1, last_error: 'quota' },
  quota: {
    week_used_calls: 5,
    week_daily_calls: [1, 2, 3, 4, 5, 6, 7, 8],
    month_used_calls: 9,
    month_daily_calls: Array.from({ length: 40 }, (_, i) => i),
    year_monthly_calls: [1],
  },
  credits: { data: [{ id: 'g1', source_type: 'purchase', amount_calls: 100, expires_at: '2026-01-01T00:00:00Z' }] },
  referral: { referral_code: 'GPT1', monthly_bonus_cap_calls: 500, records: [{ account: 'a***', invited_at: 't' }] },
};

describe('root', () => {
  it.each(['https://gw.example/v1', 'https://gw.example/v1/', ' https://gw.example/v1// ', 'https://gw.example', 'https://gw.example/'])(
    '%j gives the host root',
    (base) => expect(apiRoot(base)).toBe('https://gw.example'),
  );

  it('puts /api/ beside /v1, never under it', async () => {
    const { fetch, sent } = fakeFetch(() => jsonAnswer({ data: [] }));
    await createApiClient('https://gw.example/v1/', { fetch }).getBillingPackages('tok');
    expect(sent[0].url).toBe('https://gw.example/api/billing/packages');
    expect(sent[0].headers.authorization).toBe('Bearer tok');
  });
});

describe('answers', () => {
  it.each([
    { status: 400, body: { error: { message: '验证码错误' } }, message: '验证码错误' },
    { status: 502, body: '<html>bad gateway</html>', message: 'LLM API request failed (502)' },
    { status: 500, body: { error: { message: 42 } }, message: 'LLM API request failed (500)' },
    { status: 401, body: {}, message: 'LLM API request failed (401)' },
  ])('status $status fails with "$message"', async ({ status, body, message }) => {
    const { fetch } = fakeFetch(() => jsonAnswer(body, status));
    const failure = await createApiClient('https://gw/v1', { fetch }).getState('t').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(LlmApiError);
    expect(failure).toMatchObject({ name: 'LlmApiError', message, status });
    expect(isAuthFailure(failure)).toBe(status === 401);
  });

  it('reads a 2xx answer that is not JSON as an empty object', async () => {
    const { fetch } = fakeFetch(() => jsonAnswer('not json'));
    const client = createApiClient('https://gw/v1', { fetch });
    await expect(client.sendRegistrationEmailCode('a@b.c')).resolves.toEqual({ expiresInSeconds: undefined });
    // The state needs its four objects, so an empty answer fails it.
    await expect(client.getState('t')).rejects.toThrow('usage');
  });

  it('refuses an answer larger than the limit', async () => {
    const big = new Response(new Uint8Array(9 * 1024 * 1024), { status: 200 });
    const { fetch } = fakeFetch(() => big);
    await expect(createApiClient('https://gw/v1', { fetch }).getMySupportRequests('t')).rejects.toThrow('网关应答过大');
  });

  it('maps the account state to camelCase with its conversions', async () => {
    const { fetch } = fakeFetch(() => jsonAnswer(STATE));
    const state = await createApiClient('https://gw/v1', { fetch }).getState('t');
    expect(state.accountEmail).toBe('me@example.com');
    expect(state.usage).toMatchObject({ todayTokens: 12, monthlyRemainingCalls: 0, monthTokens: 0, overageEnabled: true, lastError: 'quota' });
    expect(state.quotaDetails.weekDailyCalls).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(state.quotaDetails.monthDailyCalls).toHaveLength(31);
    expect(state.quotaDetails).not.toHaveProperty('yearUsedCalls');
    expect(state.creditGrants).toEqual([{ id: 'g1', sourceType: 'purchase', amountCalls: 100, expiresAt: '2026-01-01T00:00:00Z' }]);
    expect(state.referralInfo).toEqual({
      referralCode: 'GPT1',
      inviteeTask: null,
      lifetimeBonusCapCalls: 500,
      records: [{ account: 'a***', invitedAt: 't', rechargeRewardCalls: 0 }],
    });
  });
});

describe('sign-in calls', () => {
  it('sends the login body with blank optional keys left out, and builds the session', async () => {
    const { fetch, sent } = fakeFetch(() =>
      jsonAnswer({ user_id: 'u1', device_id: 'd1', device_token: 'oxt_abcdefghijklmnop' }),
    );
    const client = createApiClient('https://gw/v1', { fetch });
    const session = await client.loginOrRegister({
      identifier: ' Me@Example.com ',
      password: ' pw ',
      inviteCode: '  ',
      installId: ' id1 ',
      mode: 'register',
      stableDeviceId: ' dev ',
      verificationCode: ' 123456 ',
    });
    expect(sent[0]).toMatchObject({ url: 'https://gw/api/auth/login', method: 'POST' });
    expect(sent[0].headers).toEqual({ 'content-type': 'application/json' });
    expect(sent[0].body).toEqual({
      identifier: 'Me@Example.com',
      password: ' pw ',
      install_id: 'id1',
      stable_device_id: 'dev',
      mode: 'register',
      verification_code: '123456',
    });
    expect(session).toEqual({
      userId: 'u1',
      deviceId: 'd1',
      deviceToken: 'oxt_abcdefghijklmnop',
      displayToken: 'oxt_ab...mnop',
      accountEmail: 'Me@Example.com',
    });

    await client.loginOrRegister({ identifier: 'a@b.c', password: 'x', mode: 'login', verificationCode: '111111' });
    expect(sent[1].body).toEqual({ identifier: 'a@b.c', password: 'x', mode: 'login' });
    await expect(client.loginOrRegister({ identifier: ' ', password: 'x' })).rejects.toThrow('请输入邮箱');
    await expect(client.loginOrRegister({ identifier: 'a@b.c', password: '' })).rejects.toThrow('请输入密码');
    expect(sent).toHaveLength(2);
  });

  it.each([
    { status: 204, ok: true },
    { status: 401, ok: true },
    { status: 500, ok: false },
  ])('logout answered $status succeeds: $ok', async ({ status, ok }) => {
    const { fetch, sent } = fakeFetch(() => new Response(null, { status }));
    const result = createApiClient('https://gw/v1', { fetch }).logout('tok');
    await (ok ? expect(result).resolves.toBeUndefined() : expect(result).rejects.toMatchObject({ status }));
    expect(sent[0]).toMatchObject({ method: 'POST', headers: { authorization: 'Bearer tok' }, body: undefined });
  });

  it.each([
    ['12345678901', '••••'],
    ['  123456789012  ', '123456...9012'],
    ['', '••••'],
  ])('display form of %j is %j', (token, shown) => expect(displayToken(token)).toBe(shown));
});

describe('ids in paths', () => {
  it('encodes every id as one path segment', async () => {
    const { fetch, sent } = fakeFetch(() => jsonAnswer({ data: {} }));
    const client = createApiClient('https://gw/v1', { fetch });
    await client.getManualPaymentOrder('t', 'a/b?c');
    await client.submitManualPaymentProof('t', '../x', 'data:image/png;base64,AA');
    await client.deferManualPaymentOrder('t', 'o#1');
    await client.replyToSupportRequest('t', 's 1', 'hi');
    await client.deleteSupportRequest('t', 's/2');
    expect(sent.map((s) => `${s.method} ${s.url.slice('https://gw'.length)}`)).toEqual([
      'GET /api/billing/orders/a%2Fb%3Fc',
      'POST /api/billing/orders/..%2Fx/proof',
      'POST /api/billing/orders/o%231/defer',
      'POST /api/me/support/requests/s%201/messages',
      'DELETE /api/me/support/requests/s%2F2',
    ]);
  });
});

describe('orders', () => {
  it.each([
    { settlement: 300000, elapsed: 400, qr: 60000 },
    { settlement: 30000, elapsed: 400, qr: 28600 },
    { settlement: 500, elapsed: 400, qr: 0 },
  ])('a created order with $settlement ms left after $elapsed ms shows the code for $qr ms', async ({ settlement, elapsed, qr }) => {
    let now = 1000;
    const { fetch, sent } = fakeFetch(() => {
      now += elapsed;
      return jsonAnswer({ id: 'o1', settlement_remaining_ms: settlement, review_reason: 'x' });
    });
    const order = await createApiClient('https://gw/v1', { fetch, clock: () => now }).createManualPaymentOrder('t', 'p1', 'manual_wechat_qr');
    expect(sent[0].body).toEqual({ package_id: 'p1', provider: 'manual_wechat_qr', confirmation_mode: 'receipt_auto' });
    expect(order).toEqual({
      id: 'o1',
      settlementRemainingMs: settlement,
      qrDisplayRemainingMs: qr,
      confirmationMode: 'proof',
      confirmationStatus: 'waiting_payment',
    });
  });

  it('corrects a single order by the elapsed time and leaves the list as sent', async () => {
    let now = 0;
    const { fetch } = fakeFetch((s) => {
      now += 250;
      const order = { id: 'o1', qr_display_remaining_ms: 1000, settlement_remaining_ms: 100, review_reason: 'blurry' };
      return jsonAnswer(s.url.endsWith('/orders') ? { orders: [order] } : order);
    });
    const client = createApiClient('https://gw/v1', { fetch, clock: () => now });
    await expect(client.getManualPaymentOrder('t', 'o1')).resolves.toMatchObject({
      qrDisplayRemainingMs: 750,
      settlementRemainingMs: 0,
      reviewReason: 'blurry',
    });
    await expect(client.getManualPaymentOrders('t')).resolves.toMatchObject([
      { qrDisplayRemainingMs: 1000, settlementRemainingMs: 100 },
    ]);
  });
});

describe('time-outs', () => {
  afterEach(() => void vi.useRealTimers());

  /** A fetch that never answers until its signal aborts. */
  const hangingFetch = () => {
    const signals: AbortSignal[] = [];
    const fetch: FetchFn = (_url, init) =>
      new Promise((_, reject) => {
        const signal = init!.signal!;
        signals.push(signal);
        signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      });
    return { fetch, signals };
  };

  it.each([
    ['support request', (c: ReturnType<typeof createApiClient>) => c.submitSupportRequest('t', { kind: 'help', description: 'd', contact: '' }), '发送超时，请检查网络后重试'],
    ['order creation', (c: ReturnType<typeof createApiClient>) => c.createManualPaymentOrder('t', 'p', 'manual_wechat_qr'), '创建订单超时，请检查网络后重试'],
  ])('a %s gives up after 15 s and aborts the request', async (_name, run, text) => {
    vi.useFakeTimers();
    const { fetch, signals } = hangingFetch();
    const result = run(createApiClient('https://gw/v1', { fetch })).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(signals[0].aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toBe(text);
    expect(signals[0].aborted).toBe(true);
  });

  it('passes other order failures through and clears the timer', async () => {
    vi.useFakeTimers();
    const { fetch } = fakeFetch(() => jsonAnswer({ error: { message: '套餐已下架' } }, 409));
    await expect(createApiClient('https://gw/v1', { fetch }).createManualPaymentOrder('t', 'p', 'x')).rejects.toThrow('套餐已下架');
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('network error texts', () => {
  it.each([
    [new TypeError('Failed to fetch'), '登录失败，无法连接服务器，请检查网络后重试'],
    [new TypeError('fetch failed'), '登录失败，无法连接服务器，请检查网络后重试'],
    [new TypeError('Load failed'), '登录失败，无法连接服务器，请检查网络后重试'],
    [new TypeError('NetworkError when attempting to fetch resource.'), '登录失败，无法连接服务器，请检查网络后重试'],
    [new Error("Failed to execute 'fetch' on 'Window': bad"), '登录失败，无法连接服务器，请检查网络后重试'],
    [new DOMException('The operation was aborted.', 'AbortError'), '登录失败，请求超时，请稍后重试'],
    [new DOMException('signal timed out', 'TimeoutError'), '登录失败，请求超时，请稍后重试'],
    [new LlmApiError('密码错误', 401), '密码错误'],
    [new Error(''), '登录失败'],
    ['无法安全保存密码', '登录失败'],
    [undefined, '登录失败'],
  ])('%s', (error, text) => expect(networkErrorText(error, '登录失败')).toBe(text));
});

describe('base URL', () => {
  it('is the build gateway over HTTPS with /v1, and a test page may point it elsewhere', async () => {
    const { GATEWAY_BASE_URL, gatewayBaseUrl, gatewayHost } = await import('./gateway');
    expect(GATEWAY_BASE_URL).toMatch(/^https:\/\/[A-Za-z0-9.-]+\/v1$/);
    expect(gatewayBaseUrl()).toBe(GATEWAY_BASE_URL);
    const globals = globalThis as { __OXTAVEN_TEST_GATEWAY_BASE_URL__?: string };
    globals.__OXTAVEN_TEST_GATEWAY_BASE_URL__ = 'http://127.0.0.1:9/v1';
    try {
      expect(gatewayBaseUrl()).toBe('http://127.0.0.1:9/v1');
      expect(gatewayHost()).toBe('127.0.0.1');
    } finally {
      delete globals.__OXTAVEN_TEST_GATEWAY_BASE_URL__;
    }
  });
});
