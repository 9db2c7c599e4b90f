// A fake account gateway for the UI's tests: plain HTTP (or HTTPS with a given certificate) on
// 127.0.0.1, the whole API the interface uses, CORS for the program's own scheme and the test page's
// origin, and test controls under /__test/.
import http from 'node:http';
import https from 'node:https';
import type { AddressInfo } from 'node:net';
import { GatewayState, type Order, type User } from './state';

const BODY_LIMIT = 8 * 1024 * 1024;
const PROGRAM_ORIGIN = 'oxtaven://localhost';

export interface LoggedRequest {
  method: string;
  path: string;
  authorization?: string;
  origin?: string;
  body: unknown;
}

/** A scripted answer for the next matching request(s). */
export interface ScriptedAnswer {
  method: string;
  path: string;
  status?: number;
  /** A JSON value, or text sent as it is. */
  body?: unknown;
  delayMs?: number;
  /**
   * Break the connection in the middle of the answer (a network failure in the page). A connection
   * closed before any answer would be retried by the browser.
   */
  drop?: boolean;
  times?: number;
}

export interface FakeGatewayOptions {
  /** Origins besides the program's own that may call the API (the test page's). */
  origins?: string[];
  tls?: { key: string | Buffer; cert: string | Buffer };
}

export interface FakeGateway {
  /** The base URL the page is given: the origin followed by /v1. */
  baseUrl: string;
  origin: string;
  state: GatewayState;
  requests: LoggedRequest[];
  close(): Promise<void>;
}

interface Exchange {
  req: http.IncomingMessage;
  res: http.ServerResponse;
  path: string;
  body: Record<string, unknown>;
  user?: User;
}

function send(res: http.ServerResponse, status: number, body?: unknown) {
  if (body === undefined) {
    res.writeHead(status).end();
    return;
  }
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'content-type': typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json' });
  res.end(text);
}

const fail = (res: http.ServerResponse, status: number, message: string) => send(res, status, { error: { message } });

function readBody(req: http.IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    let size = 0;
    const chunks: Buffer[] = [];
    req.on('data', (chunk: Buffer) => {
      size += chunk.length;
      if (size > BODY_LIMIT) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

export async function startFakeGateway(options: FakeGatewayOptions = {}): Promise<FakeGateway> {
  const state = new GatewayState();
  const requests: LoggedRequest[] = [];
  const scripts: ScriptedAnswer[] = [];
  const streams = new Set<{ user: User; res: http.ServerResponse }>();
  const origins = new Set([PROGRAM_ORIGIN, ...(options.origins ?? [])]);

  function cors(req: http.IncomingMessage, res: http.ServerResponse) {
    const origin = req.headers.origin;
    if (!origin || !origins.has(origin)) return;
    res.setHeader('access-control-allow-origin', origin);
    res.setHeader('vary', 'Origin');
    res.setHeader('access-control-allow-methods', 'GET, POST, DELETE, OPTIONS');
    res.setHeader('access-control-allow-headers', 'authorization, content-type, accept');
    res.setHeader('access-control-max-age', '600');
  }

  function emit(event: string, user?: User) {
    for (const stream of streams) if (!user || stream.user === user) stream.res.write(`event: ${event}\ndata: {}\n\n`);
  }

  function closeStreams() {
    for (const stream of streams) stream.res.end();
    streams.clear();
  }

  const authed = (x: Exchange): User | undefined => {
    if (!x.user) fail(x.res, 401, '登录已失效，请重新登录');
    return x.user;
  };

  function orderFor(user: User, id: string): Order | undefined {
    const order = state.orders.get(id);
    return order && order.user_id === user.id ? order : undefined;
  }

  // Every route: method, a path pattern with one optional :id, and its handler.
  type Handler = (x: Exchange, id: string) => void;
  const routes: [string, RegExp, Handler][] = [
    ['POST', /^\/api\/auth\/email-code$/, (x) => {
      if (typeof x.body.email !== 'string' || !x.body.email.includes('@')) return fail(x.res, 400, '邮箱格式不正确');
      if (state.findUser(x.body.email)) return fail(x.res, 409, '该邮箱已注册，请直接登录');
      state.issueCode('registration', x.body.email);
      send(x.res, 200, { expires_in_seconds: state.codeLifetimeSeconds });
    }],
    ['POST', /^\/api\/auth\/password-reset\/code$/, (x) => {
      if (state.findUser(x.body.email)) state.issueCode('reset', String(x.body.email));
      send(x.res, 200, { expires_in_seconds: state.codeLifetimeSeconds });
    }],
    ['POST', /^\/api\/auth\/password-reset$/, (x) => {
      const user = state.findUser(x.body.email);
      if (!user || !state.takeCode('reset', x.body.email, x.body.verification_code)) return fail(x.res, 400, '验证码错误或已过期');
      if (typeof x.body.new_password !== 'string' || x.body.new_password.length < 8) return fail(x.res, 400, '密码至少需要 8 位');
      user.password = x.body.new_password;
      send(x.res, 200, { ok: true });
    }],
    ['POST', /^\/api\/auth\/login$/, (x) => {
      const { identifier, password, mode } = x.body;
      if (mode === 'register') {
        if (state.findUser(identifier)) return fail(x.res, 409, '该邮箱已注册，请直接登录');
        if (!state.takeCode('registration', identifier, x.body.verification_code)) return fail(x.res, 400, '验证码错误或已过期');
        return send(x.res, 200, state.newDevice(state.addUser(String(identifier), String(password))));
      }
      const user = state.findUser(identifier);
      if (!user || user.password !== password) return fail(x.res, 401, '邮箱或密码错误');
      send(x.res, 200, state.newDevice(user));
    }],
    ['POST', /^\/api\/auth\/logout$/, (x) => {
      const token = x.req.headers.authorization?.slice(7) ?? '';
      send(x.res, state.devices.delete(token) ? 204 : 401);
    }],
    ['GET', /^\/api\/me\/state$/, (x) => {
      const user = authed(x);
      if (user) send(x.res, 200, state.accountState(user));
    }],
    ['GET', /^\/api\/me\/usage$/, (x) => {
      const user = authed(x);
      if (user) send(x.res, 200, user.usage);
    }],
    ['GET', /^\/api\/me\/events$/, (x) => {
      const user = authed(x);
      if (!user) return;
      x.res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-store' });
      x.res.write('event: ready\ndata: {}\n\n');
      const stream = { user, res: x.res };
      streams.add(stream);
      x.req.on('close', () => streams.delete(stream));
    }],
    ['GET', /^\/api\/billing\/packages$/, (x) => {
      if (authed(x)) send(x.res, 200, { data: state.packages });
    }],
    ['POST', /^\/api\/billing\/orders$/, (x) => {
      const user = authed(x);
      if (!user) return;
      const pkg = state.packages.find((p) => p.id === x.body.package_id);
      if (!pkg) return fail(x.res, 404, '套餐不存在');
      const order: Order = {
        id: state.nextId('order'),
        user_id: user.id,
        package_id: pkg.id,
        provider: x.body.provider,
        status: 'pending',
        review_status: 'none',
        amount_cents: pkg.price_cents,
        credits: pkg.call_credits,
        qr_image_url: null,
        expires_at: new Date(Date.now() + 30 * 60_000).toISOString(),
        payment_expired: false,
        qr_display_remaining_ms: 60_000,
        settlement_remaining_ms: 30 * 60_000,
        created_at: new Date().toISOString(),
        paid_at: null,
        confirmation_mode: x.body.confirmation_mode,
        confirmation_status: 'waiting_payment',
      };
      state.orders.set(order.id, order);
      send(x.res, 200, order);
    }],
    ['GET', /^\/api\/billing\/orders$/, (x) => {
      const user = authed(x);
      if (user) send(x.res, 200, { orders: [...state.orders.values()].filter((o) => o.user_id === user.id) });
    }],
    ['POST', /^\/api\/billing\/orders\/delete$/, (x) => {
      const user = authed(x);
      if (!user) return;
      const ids = Array.isArray(x.body.order_ids) ? x.body.order_ids : [];
      const deleted = ids.filter((id) => typeof id === 'string' && orderFor(user, id) && state.orders.delete(id));
      send(x.res, 200, { deleted });
    }],
    ['GET', /^\/api\/billing\/orders\/([^/]+)$/, (x, id) => {
      const user = authed(x);
      if (!user) return;
      const order = orderFor(user, id);
      if (order) send(x.res, 200, order);
      else fail(x.res, 404, '订单不存在');
    }],
    ['POST', /^\/api\/billing\/orders\/([^/]+)\/defer$/, (x, id) => {
      const user = authed(x);
      if (!user) return;
      const order = orderFor(user, id);
      if (!order) return fail(x.res, 404, '订单不存在');
      order.confirmation_status = 'deferred';
      send(x.res, 204);
    }],
    ['POST', /^\/api\/billing\/orders\/([^/]+)\/proof$/, (x, id) => {
      const user = authed(x);
      if (!user) return;
      const order = orderFor(user, id);
      if (!order) return fail(x.res, 404, '订单不存在');
      order.review_status = 'pending';
      send(x.res, 200, { order_id: id, status: order.status, review_status: 'pending', decision: 'review', reasons: [] });
    }],
    ['POST', /^\/api\/support\/requests$/, (x) => {
      const user = authed(x);
      if (!user) return;
      const now = new Date().toISOString();
      const request = {
        id: state.nextId('support'),
        user_id: user.id,
        kind: x.body.kind,
        status: 'open',
        updated_at: now,
        unread_count: 0,
        messages: [{ id: state.nextId('message'), author_type: 'user', body: x.body.description, created_at: now }],
      };
      state.supportRequests.set(request.id, request);
      send(x.res, 200, { data: request });
    }],
    ['GET', /^\/api\/me\/support\/requests$/, (x) => {
      const user = authed(x);
      if (user) send(x.res, 200, { data: [...state.supportRequests.values()].filter((r) => r.user_id === user.id) });
    }],
    ['POST', /^\/api\/me\/support\/requests\/([^/]+)\/read$/, (x, id) => {
      const user = authed(x);
      const request = user && state.supportRequests.get(id);
      if (!user) return;
      if (!request || request.user_id !== user.id) return fail(x.res, 404, '工单不存在');
      request.unread_count = 0;
      send(x.res, 204);
    }],
    ['POST', /^\/api\/me\/support\/requests\/([^/]+)\/messages$/, (x, id) => {
      const user = authed(x);
      const request = user && state.supportRequests.get(id);
      if (!user) return;
      if (!request || request.user_id !== user.id) return fail(x.res, 404, '工单不存在');
      request.messages.push({ id: state.nextId('message'), author_type: 'user', body: x.body.body, created_at: new Date().toISOString() });
      send(x.res, 200, { data: request });
    }],
    ['DELETE', /^\/api\/me\/support\/requests\/([^/]+)$/, (x, id) => {
      const user = authed(x);
      const request = user && state.supportRequests.get(id);
      if (!user) return;
      if (!request || request.user_id !== user.id) return fail(x.res, 404, '工单不存在');
      state.supportRequests.delete(id);
      send(x.res, 204);
    }],
    ['POST', /^\/api\/referrals\/configured$/, (x) => {
      if (authed(x)) send(x.res, 200, { ok: true });
    }],
  ];

  // Test controls. They answer any origin's request without CORS, so only a test process uses them.
  function control(x: Exchange): boolean {
    const user = state.findUser(x.body.email);
    switch (`${x.req.method} ${x.path}`) {
      case 'GET /__test/requests':
        send(x.res, 200, requests);
        return true;
      case 'GET /__test/codes':
        send(x.res, 200, { registration: Object.fromEntries(state.registrationCodes), reset: Object.fromEntries(state.resetCodes) });
        return true;
      case 'POST /__test/users':
        send(x.res, 200, { id: state.addUser(String(x.body.email), String(x.body.password)).id });
        return true;
      case 'POST /__test/usage':
        if (!user) return fail(x.res, 404, 'no such user'), true;
        Object.assign(user.usage, x.body.usage);
        send(x.res, 204);
        return true;
      case 'POST /__test/grants':
        if (!user) return fail(x.res, 404, 'no such user'), true;
        user.grants = Array.isArray(x.body.grants) ? x.body.grants : [];
        send(x.res, 204);
        return true;
      case 'POST /__test/events/emit':
        emit(String(x.body.event ?? 'state.changed'), user);
        send(x.res, 204);
        return true;
      case 'POST /__test/events/close':
        closeStreams();
        send(x.res, 204);
        return true;
      case 'POST /__test/script':
        scripts.push(x.body as unknown as ScriptedAnswer);
        send(x.res, 204);
        return true;
    }
    const order = /^\/__test\/orders\/([^/]+)$/.exec(x.path);
    if (order && x.req.method === 'POST') {
      const found = state.orders.get(decodeURIComponent(order[1]));
      if (!found) return fail(x.res, 404, 'no such order'), true;
      Object.assign(found, x.body);
      send(x.res, 204);
      return true;
    }
    return false;
  }

  async function handle(req: http.IncomingMessage, res: http.ServerResponse) {
    const url = new URL(req.url ?? '/', 'http://fake');
    const path = url.pathname;
    cors(req, res);
    if (req.method === 'OPTIONS') return send(res, 204);
    let text: string;
    try {
      text = await readBody(req);
    } catch {
      return fail(res, 413, 'too large');
    }
    let body: Record<string, unknown> = {};
    try {
      const parsed: unknown = text ? JSON.parse(text) : {};
      if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) body = parsed as Record<string, unknown>;
    } catch {
      if (!path.startsWith('/__test/')) return fail(res, 400, 'invalid JSON');
    }
    const x: Exchange = { req, res, path, body, user: state.userByToken(req.headers.authorization) };
    if (path.startsWith('/__test/')) {
      if (!control(x)) fail(res, 404, 'unknown test control');
      return;
    }
    requests.push({ method: req.method ?? '', path: req.url ?? '', authorization: req.headers.authorization, origin: req.headers.origin, body });

    const scripted = scripts.findIndex((s) => s.method === req.method && s.path === path);
    if (scripted >= 0) {
      const script = scripts[scripted];
      if ((script.times ?? 1) <= 1) scripts.splice(scripted, 1);
      else script.times = (script.times ?? 1) - 1;
      if (script.delayMs) await new Promise((resolve) => setTimeout(resolve, script.delayMs));
      if (script.drop) {
        res.writeHead(200, { 'content-type': 'application/json', 'content-length': '1000' });
        res.write('{', () => res.destroy());
        return;
      }
      if (script.status !== undefined) return send(res, script.status, script.body);
    }

    for (const [method, pattern, handler] of routes) {
      const match = pattern.exec(path);
      if (match && method === req.method) return handler(x, match[1] ? decodeURIComponent(match[1]) : '');
    }
    fail(res, 404, 'not found');
  }

  const listener = (req: http.IncomingMessage, res: http.ServerResponse) => {
    handle(req, res).catch(() => {
      if (!res.headersSent) fail(res, 500, 'fake gateway fault');
    });
  };
  const server = options.tls ? https.createServer(options.tls, listener) : http.createServer(listener);
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  const origin = `${options.tls ? 'https' : 'http'}://127.0.0.1:${port}`;

  return {
    baseUrl: `${origin}/v1`,
    origin,
    state,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        closeStreams();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
