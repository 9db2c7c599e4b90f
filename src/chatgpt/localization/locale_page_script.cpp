// The script evaluated in the app's main page, and the request that carries it.
#include <nlohmann/json.hpp>

#include "chatgpt/localization/locale_injection.h"

namespace oxtaven::codex_locale {

namespace {

// Runs as an async function in the page. It prefers the app's own settings host, found among the
// page's module scripts (only module scripts: importing a classic one would run it twice), and
// falls back to the app's message bridge. A run that is still under way in the page is joined
// rather than repeated, so two injections never write the setting side by side.
constexpr std::string_view kScript = R"JS((async () => {
  if (window.top !== window || location.origin !== "app://-") return { status: "unsupported" };
  const pendingKey = "__oxtavenOfficialLocalePending";
  if (window[pendingKey]) return await window[pendingKey];

  const withTimeout = (work, ms) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("settingTimeout")), ms);
    Promise.resolve(work).then(
      (value) => { clearTimeout(timer); resolve(value); },
      (error) => { clearTimeout(timer); reject(error); });
  });

  const candidates = () => {
    const seen = new Set();
    const found = [];
    for (const script of document.querySelectorAll("script")) {
      if (script.type !== "module" || !script.hasAttribute("src")) continue;
      let address;
      try { address = new URL(script.getAttribute("src"), location.href); } catch (_) { continue; }
      if (seen.has(address.href)) continue;
      seen.add(address.href);
      const path = address.pathname;
      if (address.origin !== location.origin || !path.includes("/assets/")) continue;
      if (!path.endsWith(".js") && !path.endsWith(".mjs")) continue;
      found.push(address.href);
    }
    return found.slice(0, 4);
  };

  const settingsHost = (exports) => {
    for (const name of Object.keys(exports)) {
      try {
        const value = exports[name];
        if (value === null || typeof value !== "object") continue;
        if (!Object.prototype.hasOwnProperty.call(value, "settings")) continue;
        if (!Object.prototype.hasOwnProperty.call(value, "applicationState")) continue;
        const settings = value.settings;
        if (settings && typeof settings.write === "function" && typeof settings.readAll === "function") return value;
      } catch (_) {}
    }
    return null;
  };

  const viaHost = async () => {
    for (const address of candidates()) {
      try {
        const host = settingsHost(await withTimeout(import(address), 500));
        if (!host) continue;
        const all = await withTimeout(host.settings.readAll(), 500);
        const current = all && all.values ? all.values.localeOverride : undefined;
        if (current !== "zh-CN") await withTimeout(host.settings.write("localeOverride", "zh-CN"), 500);
        return { status: "applied", route: "hostServices" };
      } catch (_) {}
    }
    return null;
  };

  const viaBridge = () => new Promise((resolve) => {
    const bridge = window.electronBridge;
    if (!bridge || typeof bridge.sendMessageFromView !== "function") {
      resolve({ status: "deferred", reason: "settingInterfaceUnavailable" });
      return;
    }
    const requestId = "oxtaven-locale-" + crypto.randomUUID();
    let done = false;
    let timer = null;
    const finish = (result) => {
      if (done) return;
      done = true;
      window.removeEventListener("message", onMessage);
      clearTimeout(timer);
      resolve(result);
    };
    const onMessage = (event) => {
      const data = event.data;
      if (event.source !== window || !data || data.type !== "fetch-response" || data.requestId !== requestId) return;
      finish({ status: data.responseType === "success" ? "applied" : "deferred", route: "stateApi" });
    };
    window.addEventListener("message", onMessage);
    timer = setTimeout(() => finish({ status: "deferred", reason: "settingTimeout" }), 2000);
    const failed = () => finish({ status: "deferred", reason: "settingFailed" });
    try {
      Promise.resolve(bridge.sendMessageFromView({
        type: "fetch",
        requestId,
        method: "POST",
        url: "vscode://codex/set-setting",
        body: JSON.stringify({ params: { key: "localeOverride", value: "zh-CN" } }),
      })).catch(failed);
    } catch (_) {
      failed();
    }
  });

  const run = (async () => (await viaHost()) || (await viaBridge()))();
  window[pendingKey] = run;
  try {
    return await run;
  } finally {
    if (window[pendingKey] === run) delete window[pendingKey];
  }
})())JS";

}  // namespace

std::string_view official_locale_script() { return kScript; }

std::string evaluation_request() {
  nlohmann::ordered_json params;
  params["awaitPromise"] = true;
  params["expression"] = kScript;
  params["returnByValue"] = true;
  nlohmann::ordered_json request;
  request["id"] = 1;
  request["method"] = "Runtime.evaluate";
  request["params"] = std::move(params);
  return request.dump();
}

}  // namespace oxtaven::codex_locale
