// The update from the confirmed app to the app in place, with rollback and relaunch.
#include <system_error>

#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "chatgpt/cc_switch_process.h"
#include "chatgpt/chatgpt_release.h"
#include "chatgpt/download_cache.h"
#include "chatgpt/installed_codex.h"
#include "chatgpt/update/app_update.h"
#include "chatgpt/update/kept_backup.h"
#include "chatgpt/update/update_internal.h"
#include "engine/codesign.h"
#include "engine/plan.h"
#include "engine/swap/swap.h"
#include "engine/sys.h"

namespace oxtaven::codex_update {
namespace fs = std::filesystem;
namespace swap = codex_mac_engine::swap;

namespace {

constexpr std::string_view kCachePrefix = "chatgpt-update-";

std::string destination_name(const fs::path& bundle) {
  std::string name = bundle.filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "ChatGPT.app";
  return name;
}

// Copies the extracted bundle to the one that is swapped in.
Status stage_copy(const fs::path& extracted, const fs::path& staged) {
  process::Command ditto(tools::path(tools::Tool::Ditto));
  ditto.arg(extracted.string()).arg(staged.string());
  auto output = process::run(ditto, {.timeout = tools::deadline(tools::Tool::Ditto)});
  if (!output) return fail(output.error());
  if (!output->succeeded()) return fail("暂存 ChatGPT 更新失败，当前版本已保留");
  return {};
}

void relaunch_if(bool was_running, const fs::path& bundle) {
  if (was_running) (void)swap::relaunch(bundle);
}

// Steps from the re-check of the installed app to the answer, under the swap lock.
Result<CodexUpdateResult> swap_and_confirm(app::AppHandle& app, const std::string& request_id, UpdateStaging& staging,
                                           const InstalledCodex& installed, std::uint64_t expected_from,
                                           std::uint64_t expected_to, const std::string& new_version,
                                           const fs::path& entry) {
  const fs::path& bundle = installed.bundle_path;
  const fs::path staged = staging.path() / "staged.app";
  const fs::path backup = staging.path() / kKeptBackupBundle;

  auto now = detect_installed_at_path(bundle);
  if (!now) return fail("更新前发现 ChatGPT 已被移动或替换，请重新检查");
  if (now->build != expected_from) return fail("更新前发现 ChatGPT 版本已经变化，请重新检查");

  const bool was_running = swap::codex_running_at(bundle);
  if (!swap::force_quit_codex_at(bundle)) return fail("无法结束 ChatGPT，更新未开始，请重试。");

  // Names the bundle for a later restore, should this folder end up holding the only old copy.
  (void)fs_ops::write_new_file(staging.path() / kKeptBundleNameFile, bundle.filename().string(), 0644);

  if (auto swapped = swap::swap_in_place(bundle, staged, backup); !swapped) {
    std::error_code ec;
    std::string text;
    if (fs::exists(fs::symlink_status(backup, ec))) {
      staging.keep();
      text = "替换新版本失败，已保留恢复文件，请重新打开 Oxtaven 后重试: " + swapped.error().display();
    } else {
      text = "替换新版本失败，当前版本已保留: " + swapped.error().display();
    }
    relaunch_if(was_running, bundle);
    return fail(std::move(text));
  }

  emit_update_progress(app, request_id, "configuring");
  auto build = codex_mac_engine::sys::installed_codex_build_at_path(bundle.string());
  if (build && build->second == expected_to) {
    // The verdict is durable before the kept copy is touched: should this program stop while it
    // removes that copy, a later sweep tells the app it verified from anything else at that path.
    // (A verdict that cannot be written leaves the removal as it was: it still goes now.)
    (void)record_verified_app(staging.path(), bundle, expected_to);
    (void)fs_ops::remove_all(backup);
    download_cache::discard(entry);
    bool reopened = !was_running || swap::relaunch(bundle).has_value();
    return CodexUpdateResult{true, installed.version, new_version,
                             reopened ? "ChatGPT 已更新" : "ChatGPT 已更新，请手动打开应用"};
  }

  auto rolled = swap::rollback(bundle, backup);
  relaunch_if(was_running, bundle);
  if (rolled) return fail("新版本安装后校验失败，已恢复原版本");
  staging.keep();
  return fail("新版本安装后校验失败，自动恢复也失败，请重新打开 Oxtaven 后重试: " + rolled.error().display());
}

}  // namespace

Result<CodexUpdateResult> update_codex_app_blocking(app::AppHandle& app, const std::string& request_id,
                                                    std::uint64_t expected_from_build, std::uint64_t expected_to_build,
                                                    const std::string& expected_path) {
  if (auto stopped = cc_switch_process::stop_before_chatgpt_operation(); !stopped) return fail(stopped.error());
  restore_kept_update_backups();

  // Only the app that detection would choose now may be replaced, never a path the page names.
  auto installed = detect_installed_codex();
  if (!installed || commands::path_to_string(installed->bundle_path) != expected_path)
    return fail("未找到刚才确认的 ChatGPT，请重新检查更新");
  if (installed->build != expected_from_build) return fail("ChatGPT 版本已经发生变化，请重新检查更新");
  emit_update_progress(app, request_id, "downloading");

  auto release = chatgpt_release::fetch("macos", installed->arch);
  if (!release) return fail(release.error());
  auto feed = approved_appcast(*release);
  auto plan = codex_mac_engine::plan::plan_update(feed, installed->build);
  if (!plan) return fail("镜像版本信息中没有可用版本");
  if (plan->latest_build != expected_to_build) return fail("镜像中的最新版本已经变化，请重新检查更新");
  if (plan->up_to_date) return CodexUpdateResult{false, installed->version, installed->version, "当前已是最新版本"};
  const auto* latest = feed.latest();
  if (!latest) return fail("镜像版本信息中没有可用版本");
  if (auto supported = require_supported_macos(latest->minimum_system_version); !supported)
    return fail(supported.error());
  if (!latest->enclosure.ed_signature) return fail("镜像版本信息缺少安装包签名");

  auto staging = UpdateStaging::create(installed->bundle_path);
  if (!staging) return fail(staging.error());
  auto entry = download_cache::cached_path(std::string(kCachePrefix) + installed->arch + "-" +
                                           std::to_string(plan->latest_build) + ".zip");
  if (!entry) return fail(entry.error());
  download_cache::discard_others(kCachePrefix, *entry);
  const std::uint64_t resumed = download_cache::resumable_bytes(*entry);
  const fs::path extracted = staging->path() / destination_name(installed->bundle_path);
  const std::uint64_t total = latest->enclosure.length;

  emit_download_progress(app, request_id, resumed, total, resumed);
  auto downloaded = download_and_verify(latest->enclosure.url, total, *latest->enclosure.ed_signature, *entry,
                                        [&](std::uint64_t bytes) {
                                          emit_download_progress(app, request_id, bytes, total, resumed);
                                        });
  if (!downloaded) return fail(downloaded.error());
  if (auto verified = chatgpt_release::verify_artifact(*entry, release->update_archive); !verified) {
    download_cache::discard(*entry);
    return fail(verified.error());
  }
  emit_update_progress(app, request_id, "installing");

  if (auto unpacked = unpack_codex_app(*entry, staging->path(), extracted); !unpacked) return fail(unpacked.error());
  if (auto gate = codex_mac_engine::codesign::gate_reconstructed(extracted.string()); !gate)
    return fail("新版本安全校验失败，未更新当前应用: " + gate.error().display());
  const fs::path staged = staging->path() / "staged.app";
  if (auto copied = stage_copy(extracted, staged); !copied) return fail(copied.error());
  fs::path root = installed->bundle_path.parent_path();
  if (root.empty()) root = installed->bundle_path;
  if (!swap::same_volume(staged, root)) return fail("更新暂存位置与应用不在同一磁盘，无法安全更新");

  std::lock_guard lock(detail::swap_mutex());
  return swap_and_confirm(app, request_id, *staging, *installed, expected_from_build, expected_to_build,
                          latest->short_version, *entry);
}

}  // namespace oxtaven::codex_update
