#pragma once
// The reconciliation's state files in the application identifier folder, and its outcome.
//
//   system-proxy-backup.json     service name -> the AutoProxy it had when last taken over
//   locale-proxy-ownership.json  {"attempts":{service:digest},"yielded":{service:digest}}
//   locale-proxy-status.json     "applied" | "removed" | "foreign"; {"failed":"<why>"} after a run
//                                of the helper daemon that failed, crashed or could not start
//
// All compact JSON, maps ordered by service name in byte order, no final line feed.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/strict_json_declare.h"
#include "locale_proxy/network_settings.h"

namespace oxtaven::system_locale_proxy {

// The outcome of one reconciliation.
enum class SystemProxyStatus {
  Applied,  // relay on, every service points at its wrapped PAC
  Removed,  // relay off, or relay on without any network service
  Foreign,  // relay on, but a service was left on a setting we do not control
};

// "applied", "removed", "foreign".
std::string_view status_word(SystemProxyStatus status);
// The JSON string form: the word in double quotes.
std::string status_json(SystemProxyStatus status);

// A missing "url" or null means absent; "enabled" is required; other keys are ignored.
constexpr auto json_record(strict_json::Tag<AutoProxy>) {
  return strict_json::record("AutoProxy", strict_json::field("url", &AutoProxy::url),
                             strict_json::field("enabled", &AutoProxy::enabled));
}

}  // namespace oxtaven::system_locale_proxy

namespace oxtaven::macos_proxy_runtime {

using Backup = std::map<std::string, system_locale_proxy::AutoProxy>;

struct Ownership {
  std::map<std::string, std::string> attempts;  // service -> original digest last wrapped on it
  std::map<std::string, std::string> yielded;   // service -> original digest we gave way to
};

constexpr auto json_record(strict_json::Tag<Ownership>) {
  return strict_json::record("Ownership", strict_json::field("attempts", &Ownership::attempts),
                             strict_json::field("yielded", &Ownership::yielded));
}

inline constexpr std::string_view kBackupFileName = "system-proxy-backup.json";
inline constexpr std::string_view kOwnershipFileName = "locale-proxy-ownership.json";
inline constexpr std::string_view kStatusFileName = "locale-proxy-status.json";
inline constexpr std::string_view kLockFileName = "locale-proxy.lock";

std::string backup_json(const Backup& backup);
std::string ownership_json(const Ownership& ownership);

// Reads one of the state files (or the agent settings file): nothing when it is missing;
// "无法读取代理备份" when it cannot be read otherwise (a file past 16 MiB included).
Result<std::optional<std::string>> read_state_file(const std::filesystem::path& path);

// Parse errors of the state files all read "代理备份无法读取，已保留当前网络设置".
Result<Backup> parse_backup(std::string_view bytes);
Result<Ownership> parse_ownership(std::string_view bytes);

}  // namespace oxtaven::macos_proxy_runtime
