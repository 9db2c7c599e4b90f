// What a kept staging folder says about itself: the bundle it belongs to, the update's verdict on
// the app it put in place, and how long an app set aside in it is kept.
#include "chatgpt/update/kept_backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "base/files.h"
#include "base/text.h"
#include "chatgpt/app_locations.h"
#include "chatgpt/installation_status.h"
#include "engine/sys.h"

namespace oxtaven::codex_update {
namespace fs = std::filesystem;

namespace {

struct Verdict {
  std::uint64_t build = 0;
  std::uint64_t inode = 0;
};

// A folder's identity on its volume. The device number is left out of what is recorded: a
// volume's may change when it is mounted again, and the staging folder lies on the app's volume.
std::optional<struct stat> real_folder(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return st;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "<build> <inode>\n", as record_verified_app writes it; anything else is no verdict.
std::optional<Verdict> read_verdict(const fs::path& staging) {
  auto text = fs_ops::read_regular_file_bounded(staging / kVerifiedAppFile, 64);
  if (!text || !text->ends_with('\n')) return std::nullopt;
  std::string_view line(*text);
  line.remove_suffix(1);
  auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto build = decimal(line.substr(0, space));
  auto inode = decimal(line.substr(space + 1));
  if (!build || !inode) return std::nullopt;
  return Verdict{*build, *inode};
}

}  // namespace

Status record_verified_app(const fs::path& staging, const fs::path& bundle, std::uint64_t build) {
  auto folder = real_folder(bundle);
  if (!folder) return fail("not a folder: " + commands::path_to_string(bundle));
  const fs::path file = staging / kVerifiedAppFile;
  auto inode = static_cast<std::uint64_t>(folder->st_ino);
  if (auto written = write_file_atomic(file, std::to_string(build) + " " + std::to_string(inode) + "\n", 0644);
      !written)
    return written;
  return fs_ops::flush_parent(file);
}

std::optional<fs::path> kept_bundle_target(const fs::path& staging) {
  auto text = fs_ops::read_regular_file_bounded(staging / kKeptBundleNameFile, 256);
  if (!text) return std::nullopt;
  std::string name(trim_unicode(*text));
  if (std::find(kBundleNames.begin(), kBundleNames.end(), name) == kBundleNames.end()) return std::nullopt;
  return staging.parent_path() / name;
}

bool kept_backup_superseded(const fs::path& staging) {
  auto target = kept_bundle_target(staging);
  auto verdict = read_verdict(staging);
  if (!target || !verdict) return false;
  auto app = real_folder(*target);
  auto beside = real_folder(staging);
  if (!app || !beside || app->st_dev != beside->st_dev || static_cast<std::uint64_t>(app->st_ino) != verdict->inode)
    return false;
  auto build = codex_mac_engine::sys::installed_codex_build_at_path(commands::path_to_string(*target));
  return build && build->second == verdict->build && app_ready_for_oxtaven(*target);
}

bool set_aside_still_kept(const fs::path& staging) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(staging / kSetAsideBundle, ec))) return false;
  auto when = fs::last_write_time(staging / kSetAsideNote, ec);
  if (ec) return false;
  // A clock set back or forward by more than the whole period does not keep it for ever.
  auto age = fs::file_time_type::clock::now() - when;
  return age < kSetAsideRetention && age > -kSetAsideRetention;
}

}  // namespace oxtaven::codex_update
