#pragma once
// Keeps every network service's automatic proxy in step with one wish: relay on for a relay
// host (each service points at its wrapped PAC served by the helper) or relay off (each
// service gets back the setting it had before we took it over).
//
// Every run, in any process and on any thread, holds an exclusive blocking flock on
// `locale-proxy.lock` in the application identifier folder from the reading of the state files
// to the cache prune, so the daemon's runs and the main program's never overlap. The wait has no
// limit: never call these on a user-interface thread.
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "locale_proxy/network_settings.h"
#include "locale_proxy/proxy_state.h"

namespace oxtaven::macos_proxy_runtime {

using system_locale_proxy::SystemProxyStatus;

// The one entry for every caller. In order: the host must pass valid_host ("网关地址无效");
// with `enabled` the helper daemon must answer helper_ready ("中文网络助手尚未启动，已保留原网络设置");
// `/usr/sbin/scutil --proxy` gives the system-wide manual proxies ("无法读取网络设置" when it
// cannot start); HOME must be set ("HOME is not set"); then reconcile() with the system's
// network settings. Fails before reconcile() without changing anything.
Result<SystemProxyStatus> sync(std::string_view relay_host, bool enabled);
// The same against other network settings (tests, and callers holding their own).
Result<SystemProxyStatus> sync(std::string_view relay_host, bool enabled, system_locale_proxy::NetworkSettings& settings);

// The relay is on but no helper of this user answers: every service still naming one of our PAC
// URLs would fetch it from a dead port, or from whatever another user's program binds there. So
// the user's own settings are given back with the relay-off run, which needs no helper (the
// agent settings file keeps saying on, so a helper that comes back takes the services over
// again). Fails with `reason` once that is done, or with the run's own error when giving back
// failed. `sync_call` defaults to sync() against the system's settings.
using SyncCall = std::function<Result<SystemProxyStatus>(std::string_view relay_host, bool enabled)>;
Status give_back_without_helper(std::string_view relay_host, std::string_view reason, const SyncCall& sync_call = {});
// The reason reported when the window start or the proxy sync mode found the helper silent.
inline constexpr std::string_view kHelperSilentGivenBack = "中文网络助手未响应，已恢复原网络设置";

// One reconciliation under the lock, for the application identifier folder of `home`.
// `system_manual_text` stands in for a service whose preferences entry is unknown. The relay is
// effectively on only when `enabled` is true and the agent settings file does not say
// "enabled": false. A service whose PAC cannot be fetched or checked, or that we give way to,
// is left alone and makes the outcome "foreign"; settings, state-file and lock problems end the
// run with one error text. Services handled before such an error keep their new settings, and
// the backup already holds what they had. Switching off does not stop at a failing service: it
// gives every other service back first, then reports the first error (the state files then
// keep their previous content, so the failed service keeps its backup entry).
Result<SystemProxyStatus> reconcile(const std::filesystem::path& home, std::string_view relay_host, bool enabled,
                                    std::string_view system_manual_text,
                                    system_locale_proxy::NetworkSettings& settings);

}  // namespace oxtaven::macos_proxy_runtime
