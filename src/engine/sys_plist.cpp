// Info.plist key reads and the installed build.
#include <sys/stat.h>

#include <limits>

#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "engine/sys.h"
#include "engine/sys_internal.h"

namespace oxtaven::codex_mac_engine::sys {

std::string info_plist_path(std::string_view bundle) { return std::string(bundle) + "/Contents/Info.plist"; }

namespace detail {

std::optional<std::string> plist_value(std::string_view bundle, std::string_view key, bool check_metadata) {
  std::string plist = info_plist_path(bundle);
  struct stat st{};
  if (check_metadata && ::stat(plist.c_str(), &st) != 0) return std::nullopt;
  process::Command command(tools::path(tools::Tool::PlistBuddy));
  command.arg("-c").arg("Print :" + std::string(key)).arg(plist);
  auto output = process::run(command, {.timeout = tools::deadline(tools::Tool::PlistBuddy)});
  if (!output || !output->succeeded()) return std::nullopt;
  std::string decoded = utf8_lossy(output->out);
  std::string_view value = trim_unicode(decoded);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

}  // namespace detail

std::optional<std::string> read_bundle_executable(std::string_view bundle) {
  return detail::plist_value(bundle, "CFBundleExecutable", true);
}

std::optional<std::string> read_bundle_identifier(std::string_view bundle) {
  return detail::plist_value(bundle, "CFBundleIdentifier", true);
}

std::optional<std::string> read_bundle_short_version(std::string_view bundle) {
  return detail::plist_value(bundle, "CFBundleShortVersionString", true);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::pair<std::string, std::uint64_t>> installed_codex_build_at_path(std::string_view bundle) {
  auto identifier = read_bundle_identifier(bundle);
  if (!identifier || *identifier != kCodexBundleIdentifier) return std::nullopt;
  auto version = detail::plist_value(bundle, "CFBundleVersion", true);
  if (!version) return std::nullopt;
  auto build = parse_u64(*version);
  if (!build) return std::nullopt;
  return std::pair{std::string(bundle), *build};
}

}  // namespace oxtaven::codex_mac_engine::sys
