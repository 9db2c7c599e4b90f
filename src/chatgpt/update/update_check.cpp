// The update check and the minimum macOS version.
#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "chatgpt/chatgpt_release.h"
#include "chatgpt/installed_codex.h"
#include "chatgpt/update/app_update.h"
#include "chatgpt/update/kept_backup.h"
#include "engine/plan.h"

namespace oxtaven::codex_update {

namespace {

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_macos_version(std::string_view text) {
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(dot + 1);
  auto major = parse_u32(text.substr(0, dot));
  auto minor = parse_u32(rest.substr(0, rest.find('.')));
  if (!major || !minor) return std::nullopt;
  return std::pair{*major, *minor};
}

Status require_supported_macos(const std::optional<std::string>& minimum) {
  if (!minimum) return {};
  auto wanted = parse_macos_version(*minimum);
  if (!wanted) return {};
  process::Command sw_vers(tools::path(tools::Tool::SwVers));
  sw_vers.arg("-productVersion");
  auto output = process::run(sw_vers, {.timeout = tools::deadline(tools::Tool::SwVers)});
  // When the system cannot say, the mirror's minimum is not held against the user.
  if (!output || !output->succeeded()) return {};
  std::string decoded = utf8_lossy(output->out);
  auto current = parse_macos_version(trim_unicode(decoded));
  if (!current || *current >= *wanted) return {};
  return fail("当前 macOS 版本过低，新版 ChatGPT 需要 macOS " + std::to_string(wanted->first) + "." +
              std::to_string(wanted->second) + " 或更高版本");
}

Result<CodexUpdateStatus> check_codex_update_blocking() {
  restore_kept_update_backups();
  CodexUpdateStatus status;
  auto installed = detect_installed_codex();
  if (!installed) return status;
  auto release = chatgpt_release::fetch("macos", installed->arch);
  if (!release) return fail(release.error());
  auto feed = approved_appcast(*release);
  auto plan = codex_mac_engine::plan::plan_update(feed, installed->build);
  const auto* latest = feed.latest();
  if (!plan || !latest) return fail("镜像版本信息中没有可用版本");
  if (auto supported = require_supported_macos(latest->minimum_system_version); !supported)
    return fail(supported.error());

  status.installed = true;
  status.update_available = !plan->up_to_date;
  status.current_version = installed->version;
  status.current_build = installed->build;
  status.latest_version = plan->short_version;
  status.latest_build = plan->latest_build;
  status.download_size = plan->full_size;
  status.install_path = commands::path_to_string(installed->bundle_path);
  return status;
}

}  // namespace oxtaven::codex_update
