// The fake gateway's API: every route the interface calls, answering as the real gateway does.
import type http from 'node:http';
import { creationAnswer, judgeProof, newOrder, orderAnswer } from './orders';
import type { GatewayState, Order, User } from './state';

export interface Exchange {
  req: http.IncomingMessage;
  res: http.ServerResponse;
  path: string;
  body: Record<string, unknown>;
  user?: User;
}

export function send(res: http.ServerResponse, status: number, body?: unknown) {
  if (body === undefined) {
    res.writeHead(status).end();
    return;
  }
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'content-type': typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json' });
  res.end(text);
}

/** A request's subject: the first line of the description below the topic line, shortened. */
function subjectOf(description: unknown): string {
  const lines = String(description ?? '').split('\n');
  return (lines[1] ?? lines[0]).trim().slice(0, 40);
}

export const fail = (res: http.ServerResponse, status: number, message: string) => send(res, status, { error: { message } });

export type Route = [method: string, path: RegExp, handler: (x: Exchange, id: string) => void];

/** Keeps an answered state-stream request open; the server's test controls write to it. */
export interface EventHub {
  open(user: User, res: http.ServerResponse, req: http.IncomingMessage): void;
}

export function apiRoutes(state: GatewayState, events: EventHub): Route[] {
  const authed = (x: Exchange): User | undefined => {
    if (!x.user) fail(x.res, 401, '登录已失效，请重新登录');
    return x.user;
  };

  function orderFor(user: User, id: string): Order | undefined {
    const order = state.orders.get(id);
    return order && order.user_id === user.id ? order : undefined;
  }

  // Every route: method, a path pattern with one optional :id, and its handler.
  return [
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
      events.open(user, x.res, x.req);
    }],
    ['GET', /^\/api\/billing\/packages$/, (x) => {
      if (authed(x)) send(x.res, 200, { data: state.packages });
    }],
    ['POST', /^\/api\/billing\/orders$/, (x) => {
      const user = authed(x);
      if (!user) return;
      const pkg = state.packages.find((p) => p.id === x.body.package_id);
      if (!pkg) return fail(x.res, 404, '套餐不存在');
      const order = newOrder(state, user, pkg, x.body);
      state.orders.set(order.id, order);
      send(x.res, 200, creationAnswer(order));
    }],
    ['GET', /^\/api\/billing\/orders$/, (x) => {
      const user = authed(x);
      if (user) send(x.res, 200, { orders: [...state.orders.values()].filter((o) => o.user_id === user.id).map((o) => orderAnswer(o)) });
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
      if (order) send(x.res, 200, orderAnswer(order));
      else fail(x.res, 404, '订单不存在');
    }],
    ['POST', /^\/api\/billing\/orders\/([^/]+)\/defer$/, (x, id) => {
      const user = authed(x);
      if (!user) return;
      const order = orderFor(user, id);
      if (!order) return fail(x.res, 404, '订单不存在');
      order.deferred = true;
      send(x.res, 204);
    }],
    ['POST', /^\/api\/billing\/orders\/([^/]+)\/proof$/, (x, id) => {
      const user = authed(x);
      if (!user) return;
      const order = orderFor(user, id);
      if (!order) return fail(x.res, 404, '订单不存在');
      if (typeof x.body.proof_image_base64 !== 'string' || !x.body.proof_image_base64.startsWith('data:image/')) {
        return fail(x.res, 400, '请上传账单截图');
      }
      send(x.res, 200, judgeProof(state, order, x.body.proof_image_base64));
    }],
    ['POST', /^\/api\/support\/requests$/, (x) => {
      const user = authed(x);
      if (!user) return;
      const now = new Date().toISOString();
      const request = {
        id: state.nextId('support'),
        user_id: user.id,
        kind: x.body.kind,
        // The gateway names a request after the first line the user wrote.
        subject: subjectOf(x.body.description),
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
}
