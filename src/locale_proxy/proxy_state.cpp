#include "locale_proxy/proxy_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/process.h"
#include "base/strict_json.h"
#include "locale_proxy/pac_json.h"

namespace oxtaven::system_locale_proxy {

std::string_view status_word(SystemProxyStatus status) {
  switch (status) {
    case SystemProxyStatus::Applied: return "applied";
    case SystemProxyStatus::Removed: return "removed";
    case SystemProxyStatus::Foreign: return "foreign";
  }
  return "removed";
}

std::string status_json(SystemProxyStatus status) { return "\"" + std::string(status_word(status)) + "\""; }

}  // namespace oxtaven::system_locale_proxy

namespace oxtaven::macos_proxy_runtime {
namespace {

constexpr std::string_view kUnreadable = "无法读取代理备份";
constexpr std::string_view kUnparsable = "代理备份无法读取，已保留当前网络设置";
// Far beyond any real state file; a larger one is not ours to read whole.
constexpr off_t kMaxStateBytes = 16 << 20;

std::string auto_proxy_json(const system_locale_proxy::AutoProxy& p) {
  return std::string("{\"url\":") + (p.url ? json_string(*p.url) : "null") +
         ",\"enabled\":" + (p.enabled ? "true" : "false") + "}";
}

std::string digest_map_json(const std::map<std::string, std::string>& map) {
  std::string out = "{";
  for (const auto& [service, digest] : map) {
    if (out.size() > 1) out += ",";
    out += json_string(service) + ":" + json_string(digest);
  }
  return out + "}";
}

}  // namespace

std::string backup_json(const Backup& backup) {
  std::string out = "{";
  for (const auto& [service, proxy] : backup) {
    if (out.size() > 1) out += ",";
    out += json_string(service) + ":" + auto_proxy_json(proxy);
  }
  return out + "}";
}

std::string ownership_json(const Ownership& ownership) {
  return "{\"attempts\":" + digest_map_json(ownership.attempts) + ",\"yielded\":" + digest_map_json(ownership.yielded) +
         "}";
}

Result<std::optional<std::string>> read_state_file(const std::filesystem::path& path) {
  process::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(std::string(kUnreadable));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_size > kMaxStateBytes) return fail(std::string(kUnreadable));
  auto bytes = fs_ops::read_fd_up_to(fd.get(), static_cast<std::size_t>(kMaxStateBytes));
  if (!bytes || bytes->size() > static_cast<std::size_t>(kMaxStateBytes)) return fail(std::string(kUnreadable));
  return std::optional<std::string>(std::move(*bytes));
}

Result<Backup> parse_backup(std::string_view bytes) {
  auto backup = strict_json::read<Backup>(bytes);
  if (!backup) return fail(std::string(kUnparsable));
  return backup;
}

Result<Ownership> parse_ownership(std::string_view bytes) {
  auto ownership = strict_json::read<Ownership>(bytes);
  if (!ownership) return fail(std::string(kUnparsable));
  return ownership;
}

}  // namespace oxtaven::macos_proxy_runtime
