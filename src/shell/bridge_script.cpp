#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace oxtaven::shell {
namespace {

// The page-facing bridge, in the page's own script world. The message handler lives in a world of
// its own (below), so no page script, and no script of a sub-frame, can reach it directly; this
// half talks to it through events on the top frame's document. Everything it uses is taken before
// any page script runs, so a page that replaces globals later cannot redirect the bridge. Every
// rejection is a plain text.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  var stringify = JSON.stringify, parse = JSON.parse;
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var addListener = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;
  var PromiseType = Promise;
  var listeners = new Map();
  var waiting = new Map();
  var nextId = 0, nextCall = 0;

  function post(body) {
    return new PromiseType(function (resolve, reject) {
      var id = ++nextCall;
      waiting.set(id, { resolve: resolve, reject: reject });
      dispatch.call(doc, new Custom(REQUEST, { detail: stringify({ id: id, body: String(body) }) }));
    });
  }
  addListener.call(doc, REPLY, function (e) {
    var r;
    try {
      r = parse(e.detail);
    } catch (x) {
      return;
    }
    var w = r && waiting.get(r.id);
    if (!w) return;
    waiting.delete(r.id);
    if (typeof r.reply === 'string') w.resolve(r.reply);
    else w.reject(typeof r.error === 'string' ? r.error : '本机应答无效');
  });

  function text(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function send(message) {
    var body;
    try {
      body = stringify(message);
    } catch (e) {
      return Promise.reject('参数无法转换为 JSON');
    }
    if (typeof body !== 'string') return Promise.reject('参数无法转换为 JSON');
    return post(body).then(function (reply) {
      var r;
      try {
        r = parse(reply);
      } catch (e) {
        throw '本机应答无效';
      }
      if (r && r.ok === true) return r.value;
      throw (r && typeof r.error === 'string') ? r.error : '本机应答无效';
    }, function (e) {
      throw text(e);
    });
  }

  function shell(call, args) {
    return send({ kind: 'shell', call: call, args: args === undefined ? {} : args });
  }

  var bridge = {
    invoke: function (name, args) {
      if (typeof name !== 'string') return Promise.reject('命令名必须是字符串');
      return send({ kind: 'invoke', name: name, args: args === undefined ? {} : args });
    },
    listen: function (event, handler) {
      if (typeof event !== 'string') return Promise.reject('事件名必须是字符串');
      if (typeof handler !== 'function') return Promise.reject('事件处理函数无效');
      return shell('event.listen', { event: event }).then(function () {
        var id = ++nextId;
        listeners.set(id, { event: event, handler: handler });
        return function unlisten() {
          if (listeners.delete(id)) shell('event.unlisten', { event: event, id: id }).catch(function () {});
        };
      });
    },
    version: function () { return shell('app.version'); },
    exit: function (code) { return shell('process.exit', { code: code === undefined ? 0 : code }); },
    restart: function () { return shell('process.restart'); },
    setTheme: function (theme) { return shell('window.setTheme', { theme: theme === undefined ? null : theme }); },
    startDragging: function () { return shell('window.startDragging'); },
    setDragRegions: function (rects) { return shell('window.setDragRegions', { regions: rects }); },
    updater: Object.freeze({
      // Resolves to null or {rid, currentVersion, version, notes, date}.
      check: function (timeoutMs) {
        return shell('updater.check', { timeout: timeoutMs === undefined ? null : timeoutMs });
      },
      // onEvent receives {event: 'Started'|'Progress'|'Finished', data}; listening starts first,
      // so no event of this download is missed.
      downloadAndInstall: function (rid, onEvent) {
        var unlisten = null;
        var stop = function () { if (unlisten) unlisten(); };
        return bridge.listen('updater://download/' + rid, function (e) {
          if (typeof onEvent === 'function') onEvent(e.payload);
        }).then(function (u) {
          unlisten = u;
          return shell('updater.downloadAndInstall', { rid: rid });
        }).then(function (v) { stop(); return v; }, function (e) { stop(); throw e; });
      }
    })
  };
  Object.defineProperty(bridge, '__emit', {
    value: function (event, payload) {
      listeners.forEach(function (l, id) {
        if (l.event !== event) return;
        try {
          l.handler({ event: event, id: id, payload: payload });
        } catch (e) {
          console.error(e);
        }
      });
    }
  });
  Object.freeze(bridge);
  Object.defineProperty(window, '__OXTAVEN_BRIDGE__', { value: bridge });
  Object.defineProperty(window, '__OXTAVEN_NATIVE__', { value: true });
  if (EXPOSE_RAW) Object.defineProperty(window, '__OXTAVEN_TEST_POST__', { value: post });
})();
)JS";

// The half that holds the message handler, injected into the bridge's own script world of the top
// frame only. It answers requests raised on its own document, one reply event for each.
constexpr std::string_view kWorldScript = R"JS((function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var doc = document;
  function answer(r) {
    doc.dispatchEvent(new CustomEvent(REPLY, { detail: JSON.stringify(r) }));
  }
  doc.addEventListener(REQUEST, function (e) {
    var request;
    try {
      request = JSON.parse(e.detail);
    } catch (x) {
      return;
    }
    if (!request || typeof request.id !== 'number' || typeof request.body !== 'string') return;
    post(request.body).then(function (reply) {
      answer({ id: request.id, reply: String(reply) });
    }, function (err) {
      answer({ id: request.id, error: typeof err === 'string' ? err : (err && typeof err.message === 'string' ? err.message : String(err)) });
    });
  });
})();
)JS";

constexpr std::string_view kRequestEvent = "oxtaven-bridge-request";
constexpr std::string_view kReplyEvent = "oxtaven-bridge-reply";

std::string fill(std::string script, std::string_view placeholder, std::string_view value) {
  for (auto at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at + value.size()))
    script.replace(at, placeholder.size(), value);
  return script;
}

std::string quoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

std::string bridge_script(bool expose_raw_post) {
  std::string script = fill(std::string(kScript), "REQUEST", quoted(kRequestEvent));
  script = fill(std::move(script), "REPLY", quoted(kReplyEvent));
  return fill(std::move(script), "EXPOSE_RAW", expose_raw_post ? "true" : "false");
}

std::string bridge_world_script(std::string_view handler_name) {
  std::string script = fill(std::string(kWorldScript), "HANDLER", quoted(handler_name));
  script = fill(std::move(script), "REQUEST", quoted(kRequestEvent));
  return fill(std::move(script), "REPLY", quoted(kReplyEvent));
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  const std::string name =
      nlohmann::json(std::string(event)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string script = "window.__OXTAVEN_BRIDGE__ && window.__OXTAVEN_BRIDGE__.__emit(";
  script += name;
  script += ", ";
  script += payload_json;
  script += ");";
  return script;
}

}  // namespace oxtaven::shell
