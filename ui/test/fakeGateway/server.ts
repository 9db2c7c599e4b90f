// A fake account gateway for the UI's tests: plain HTTP (or HTTPS with a given certificate) on
// 127.0.0.1, the whole API the interface uses, CORS for the program's own scheme and the test page's
// origin, and test controls under /__test/.
import http from 'node:http';
import https from 'node:https';
import type { AddressInfo } from 'node:net';
import { appUpdateRoutes, type AppUpdateOffer } from './appUpdates';
import { apiRoutes, fail, send, type Exchange } from './routes';
import { ORDER_SCENARIOS, applyScenario, seededOrder } from './orders';
import { GatewayState, type User } from './state';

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
  /** The program update the feed offers; without one the feed answers 204. */
  appUpdate?: AppUpdateOffer;
}

export interface FakeGateway {
  /** The base URL the page is given: the origin followed by /v1. */
  baseUrl: string;
  origin: string;
  state: GatewayState;
  requests: LoggedRequest[];
  close(): Promise<void>;
}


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

  const routes = [
    ...apiRoutes(state, {
      open(user, res, req) {
        res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-store' });
        res.write('event: ready\ndata: {}\n\n');
        const stream = { user, res };
        streams.add(stream);
        req.on('close', () => streams.delete(stream));
      },
    }),
    ...appUpdateRoutes(() => options.appUpdate),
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
      case 'POST /__test/support': {
        // A support request of the user's, with its messages and unread count as given.
        if (!user) return fail(x.res, 404, 'no such user'), true;
        const id = state.nextId('support');
        state.supportRequests.set(id, { messages: [], ...(x.body.request as Record<string, unknown>), id, user_id: user.id });
        send(x.res, 200, { id });
        return true;
      }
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
    return orderControl(x, user);
  }

  // Order controls: seed orders, set how new orders and proofs are handled, patch an order or move
  // it into one of the scenarios.
  function orderControl(x: Exchange, user: User | undefined): boolean {
    if (x.req.method !== 'POST') return false;
    if (x.path === '/__test/billing') {
      const b = x.body;
      if (typeof b.settlement_ms === 'number') state.billing.settlementMs = b.settlement_ms;
      if (b.proof_outcome === 'review' || b.proof_outcome === 'paid' || b.proof_outcome === 'reject') state.billing.proofOutcome = b.proof_outcome;
      if (Array.isArray(b.proof_reasons)) state.billing.proofReasons = b.proof_reasons.map(String);
      send(x.res, 204);
      return true;
    }
    if (x.path === '/__test/orders') {
      if (!user) return fail(x.res, 404, 'no such user'), true;
      const seeded = (Array.isArray(x.body.orders) ? x.body.orders : []).map((fields) => {
        const order = seededOrder(state, user, fields as Record<string, unknown>);
        state.orders.set(order.id, order);
        return order.id;
      });
      send(x.res, 200, { ids: seeded });
      return true;
    }
    const match = /^\/__test\/orders\/([^/]+)(\/scenario)?$/.exec(x.path);
    if (!match) return false;
    const found = state.orders.get(decodeURIComponent(match[1]));
    if (!found) return fail(x.res, 404, 'no such order'), true;
    if (match[2]) {
      const scenario = ORDER_SCENARIOS.find((s) => s === x.body.scenario);
      if (!scenario) return fail(x.res, 400, `scenario is one of ${ORDER_SCENARIOS.join(', ')}`), true;
      applyScenario(state, found, scenario);
      const owner = [...state.users.values()].find((u) => u.id === found.user_id);
      // The real gateway tells the account's page that its state changed.
      if (scenario === 'paid' && owner) emit('state.changed', owner);
    } else {
      Object.assign(found, x.body);
    }
    send(x.res, 204);
    return true;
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
