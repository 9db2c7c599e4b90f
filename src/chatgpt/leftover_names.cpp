#include "chatgpt/leftover_names.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "base/encoding.h"
#include "chatgpt/app_locations.h"

namespace oxtaven::codex_update {

namespace {

constexpr std::string_view kCopyMarker = ".oxtaven-copy-";
constexpr std::string_view kInstallPrefix = "oxtaven-install-";
constexpr std::string_view kUpdatePrefix = ".oxtaven-update-";
// mkdtemp replaces exactly these with letters and digits.
constexpr std::string_view kTemplateTail = "XXXXXX";

bool digit(char c) { return c >= '0' && c <= '9'; }
bool lower_hex(char c) { return digit(c) || (c >= 'a' && c <= 'f'); }
bool letter_or_digit(char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A whole decimal number as std::to_string writes it: digits only, no leading zero unless it is 0.
template <class Number>
std::optional<Number> whole_decimal(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), digit)) return std::nullopt;
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  Number value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "<pid>-" at the start of `rest`, which then holds what follows the dash.
std::optional<pid_t> take_pid(std::string_view& rest) {
  auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto pid = whole_decimal<pid_t>(rest.substr(0, dash));
  if (!pid || *pid <= 0) return std::nullopt;
  rest.remove_prefix(dash + 1);
  return pid;
}

// As uuid_v4 writes one: lower-case hex in groups of 8-4-4-4-12, version 4, RFC 4122 variant.
bool uuid_v4_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? text[i] != '-' : !lower_hex(text[i])) return false;
  }
  return text[14] == '4' && std::string_view("89ab").find(text[19]) != std::string_view::npos;
}

std::string with_pid(std::string_view prefix) { return std::string(prefix) + std::to_string(::getpid()) + "-"; }

}  // namespace

std::string copy_folder_name(std::string_view bundle_name) {
  return with_pid("." + std::string(bundle_name) + std::string(kCopyMarker)) + uuid_v4();
}

std::string install_staging_template() { return with_pid(kInstallPrefix) + std::string(kTemplateTail); }

std::string update_staging_name(std::uint64_t nanoseconds) {
  return with_pid(kUpdatePrefix) + std::to_string(nanoseconds);
}

std::optional<pid_t> copy_folder_creator(std::string_view name) {
  for (std::string_view bundle : kBundleNames) {
    std::string prefix = "." + std::string(bundle) + std::string(kCopyMarker);
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = name.substr(prefix.size());
    auto pid = take_pid(rest);
    return pid && uuid_v4_text(rest) ? pid : std::nullopt;
  }
  return std::nullopt;
}

std::optional<pid_t> install_staging_creator(std::string_view name) {
  if (!name.starts_with(kInstallPrefix)) return std::nullopt;
  std::string_view rest = name.substr(kInstallPrefix.size());
  auto pid = take_pid(rest);
  bool random = rest.size() == kTemplateTail.size() && std::all_of(rest.begin(), rest.end(), letter_or_digit);
  return pid && random ? pid : std::nullopt;
}

std::optional<pid_t> update_staging_creator(std::string_view name) {
  if (!name.starts_with(kUpdatePrefix)) return std::nullopt;
  std::string_view rest = name.substr(kUpdatePrefix.size());
  auto pid = take_pid(rest);
  return pid && whole_decimal<std::uint64_t>(rest) ? pid : std::nullopt;
}

}  // namespace oxtaven::codex_update
