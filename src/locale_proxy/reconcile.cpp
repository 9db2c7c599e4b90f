#include "locale_proxy/reconcile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>

#include "base/file_lock.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/strict_json.h"
#include "base/text.h"
#include "base/tools.h"
#include "locale_proxy/agent_settings.h"
#include "locale_proxy/helper_address.h"
#include "locale_proxy/pac.h"
#include "locale_proxy/pac_cache.h"

#include <nlohmann/json.hpp>

namespace oxtaven::macos_proxy_runtime {
namespace {

using system_locale_proxy::AutoProxy;
using system_locale_proxy::NetworkSettings;

constexpr std::string_view kUnparsable = "代理备份无法读取，已保留当前网络设置";
constexpr std::size_t kKeepWhileOn = 32;

class Run {
 public:
  Run(const std::filesystem::path& folder, std::string_view host, NetworkSettings& settings)
      : folder_(folder), host_(host), settings_(settings), prefix_(local_prefix()) {}

  Status load_state() {
    auto backup = read_state_file(folder_ / kBackupFileName);
    if (!backup) return fail(std::move(backup.error()));
    if (*backup) {
      auto parsed = parse_backup(**backup);
      if (!parsed) return fail(std::move(parsed.error()));
      backup_ = std::move(*parsed);
    }
    auto ownership = read_state_file(folder_ / kOwnershipFileName);
    if (!ownership) return fail(std::move(ownership.error()));
    if (*ownership) {
      auto parsed = parse_ownership(**ownership);
      if (!parsed) return fail(std::move(parsed.error()));
      ownership_ = std::move(*parsed);
    }
    return {};
  }

  // A wrapped PAC of this user's helper, or the relay host's remote PAC.
  bool ours(const AutoProxy& p) const {
    if (!p.url) return false;
    const std::string& url = *p.url;
    std::string remote = "https://" + host_ + "/chatgpt.pac";
    return url.starts_with(prefix_) || url == remote || url.starts_with(remote + "?");
  }

  Status give_back(const std::string& service) {
    auto current = settings_.auto_proxy(service);
    if (!current) return fail(std::move(current.error()));
    if (ours(*current)) {
      auto it = backup_.find(service);
      AutoProxy original = it != backup_.end() ? it->second : AutoProxy{};
      if (auto r = settings_.set_auto_proxy(service, original); !r) return r;
    }
    forget(service);
    return {};
  }

  Status take_over(const std::string& service) {
    auto current = settings_.auto_proxy(service);
    if (!current) return fail(std::move(current.error()));
    const bool is_ours = ours(*current);
    AutoProxy original = *current;
    if (is_ours) {
      auto it = backup_.find(service);
      original = it != backup_.end() ? it->second : AutoProxy{};
    }
    std::optional<std::string> live_url;
    if (original.url && original.enabled) live_url = original.url;

    std::string pac;
    if (live_url) {
      auto fetched = load_pac(*live_url);
      if (!fetched) return leave_alone();
      pac = std::move(*fetched);
    } else {
      auto manual = settings_.manual_proxy_settings(service);
      if (!manual) return fail(std::move(manual.error()));
      pac = manual_pac(*manual ? **manual : system_text_);
    }
    auto wrapped = wrap_pac(pac, host_);
    if (!wrapped) return leave_alone();
    const std::string d = original_digest(live_url, pac);

    // Give way to a program that keeps putting its own PAC back, instead of fighting it.
    if (!is_ours && live_url && lookup(ownership_.attempts, service) == d) ownership_.yielded[service] = d;
    if (live_url && lookup(ownership_.yielded, service) == d) return leave_alone();
    if (!live_url) {
      ownership_.attempts.erase(service);
      ownership_.yielded.erase(service);
    }

    const std::string w = wrapper_digest(service, *wrapped);
    if (auto r = atomic_write(folder_ / original_file_name(w), pac); !r) return r;
    if (auto r = atomic_write(folder_ / locale_file_name(w), *wrapped); !r) return r;
    AutoProxy desired{prefix_ + w + ".pac", true};
    if (!is_ours) backup_[service] = *current;
    // The backup reaches the disk before the setting changes, so a crash in between never
    // loses the user's own setting.
    if (auto r = write_backup(); !r) return r;
    if (*current != desired) {
      if (auto r = settings_.set_auto_proxy(service, desired); !r) return r;
      if (live_url) ownership_.attempts[service] = d;
    }
    handled_ = true;
    return {};
  }

  Status write_backup() { return atomic_write(folder_ / kBackupFileName, backup_json(backup_)); }

  Status write_all(SystemProxyStatus status) {
    if (auto r = write_backup(); !r) return r;
    if (auto r = atomic_write(folder_ / kOwnershipFileName, ownership_json(ownership_)); !r) return r;
    return atomic_write(folder_ / kStatusFileName, system_locale_proxy::status_json(status));
  }

  Result<std::set<std::string>> referenced_digests() {
    auto services = settings_.services();
    if (!services) return fail(std::move(services.error()));
    std::set<std::string> digests;
    for (const auto& service : *services) {
      auto p = settings_.auto_proxy(service);
      if (!p || !p->url) continue;
      const std::string& url = *p->url;
      if (url.size() >= prefix_.size() + 4 && url.starts_with(prefix_) && url.ends_with(".pac")) {
        digests.insert(url.substr(prefix_.size(), url.size() - prefix_.size() - 4));
      }
    }
    return digests;
  }

  void set_system_text(std::string_view text) { system_text_ = std::string(text); }
  bool left_alone() const { return left_alone_; }
  bool handled() const { return handled_; }

 private:
  static std::optional<std::string> lookup(const std::map<std::string, std::string>& m, const std::string& key) {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
  }
  void forget(const std::string& service) {
    backup_.erase(service);
    ownership_.attempts.erase(service);
    ownership_.yielded.erase(service);
  }
  Status leave_alone() {
    left_alone_ = true;
    return {};
  }

  std::filesystem::path folder_;
  std::string host_;
  NetworkSettings& settings_;
  std::string prefix_;
  std::string system_text_;
  Backup backup_;
  Ownership ownership_;
  bool left_alone_ = false;
  bool handled_ = false;
};

// The agent settings file's switch: only "enabled": false turns the relay off; a missing file
// leaves it to the caller.
Result<bool> agent_allows(const std::filesystem::path& folder) {
  auto bytes = read_state_file(folder / system_locale_proxy::kAgentFileName);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!*bytes) return true;
  auto file = system_locale_proxy::parse_agent_file(**bytes);
  if (!file) return fail(std::string(kUnparsable));
  return file->enabled;
}

}  // namespace

Result<SystemProxyStatus> reconcile(const std::filesystem::path& home, std::string_view relay_host, bool enabled,
                                    std::string_view system_manual_text, NetworkSettings& settings) {
  const auto folder = app_identifier_dir(home);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));
  const auto lock_path = folder / kLockFileName;
  {
    // Opened here first so that a lock file we cannot open reports the system's error, and a
    // failing flock its own text.
    process::OwnedFd probe(::open(lock_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!probe) return fail(os_error_text(errno));
  }
  auto lock = FileLock::acquire(lock_path);
  if (!lock) return fail("代理同步暂时不可用");

  auto allowed = agent_allows(folder);
  if (!allowed) return fail(std::move(allowed.error()));
  const bool on = enabled && *allowed;

  Run run(folder, relay_host, settings);
  run.set_system_text(system_manual_text);
  if (auto r = run.load_state(); !r) return fail(std::move(r.error()));
  auto services = settings.services();
  if (!services) return fail(std::move(services.error()));
  // Switching off goes on past a service that fails, so one broken service never keeps the
  // others on our PAC; the first error is reported once every other one is given back.
  std::optional<std::string> first_error;
  for (const auto& service : *services) {
    auto r = on ? run.take_over(service) : run.give_back(service);
    if (r) continue;
    if (on) return fail(std::move(r.error()));
    if (!first_error) first_error = std::move(r.error());
  }
  if (first_error) return fail(std::move(*first_error));
  SystemProxyStatus status = !on               ? SystemProxyStatus::Removed
                             : run.left_alone() ? SystemProxyStatus::Foreign
                             : run.handled()    ? SystemProxyStatus::Applied
                                                : SystemProxyStatus::Removed;
  if (auto r = run.write_all(status); !r) return fail(std::move(r.error()));
  auto referenced = run.referenced_digests();
  if (!referenced) return fail(std::move(referenced.error()));
  prune_cache(folder, *referenced, on ? kKeepWhileOn : 0);
  return status;
}

Result<SystemProxyStatus> sync(std::string_view relay_host, bool enabled, NetworkSettings& settings) {
  if (!valid_host(relay_host)) return fail("网关地址无效");
  if (enabled && !helper_ready()) return fail("中文网络助手尚未启动，已保留原网络设置");
  process::Command scutil(tools::path(tools::Tool::Scutil));
  scutil.arg("--proxy");
  auto output = process::run(scutil, {.timeout = tools::deadline(tools::Tool::Scutil)});
  // A cut-short answer would be read as settings that are not there.
  if (!output || output->timed_out) return fail("无法读取网络设置");
  std::string system_text = utf8_lossy(output->out);
  auto home = home_dir();
  if (!home) return fail(std::move(home.error()));
  return reconcile(*home, relay_host, enabled, system_text, settings);
}

Status give_back_without_helper(std::string_view relay_host, std::string_view reason, const SyncCall& sync_call) {
  auto given_back = sync_call ? sync_call(relay_host, false) : sync(relay_host, false);
  if (!given_back) return fail(std::move(given_back.error()));
  return fail(std::string(reason));
}

Result<SystemProxyStatus> sync(std::string_view relay_host, bool enabled) {
  system_locale_proxy::MacNetworkSettings settings;
  return sync(relay_host, enabled, settings);
}

}  // namespace oxtaven::macos_proxy_runtime
