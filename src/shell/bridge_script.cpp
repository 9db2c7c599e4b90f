#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace oxtaven::shell {
namespace {

// The handler and the reply parsing are taken before any page script runs, so a page that
// replaces globals later cannot redirect the bridge. Every rejection is a plain text.
constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify, parse = JSON.parse;
  var listeners = new Map();
  var nextId = 0;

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
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view handler_name) {
  std::string script(kScript);
  const std::string name = nlohmann::json(std::string(handler_name)).dump();
  script.replace(script.find("HANDLER"), 7, name);
  return script;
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
