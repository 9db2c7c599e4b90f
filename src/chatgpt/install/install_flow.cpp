// The install from the disk image, from the decision to the app in place.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/os_error.h"
#include "base/paths.h"
#include "base/run_command.h"
#include "base/text.h"
#include "base/tools.h"
#include "chatgpt/cc_switch_process.h"
#include "chatgpt/download_cache.h"
#include "chatgpt/install/codex_install.h"
#include "chatgpt/install/install_internal.h"
#include "chatgpt/installation_status.h"
#include "chatgpt/installed_codex.h"
#include "chatgpt/leftover_names.h"
#include "chatgpt/localization/chinese_settings.h"
#include "chatgpt/persistent_locale.h"
#include "engine/download.h"
#include "engine/swap/swap.h"
#include "engine/sys.h"

namespace oxtaven::commands {
namespace fs = std::filesystem;
namespace engine = codex_mac_engine;

namespace {

constexpr std::string_view kCachePrefix = "chatgpt-install-";

enum class Plan { Install, Repair, AlreadyInstalled };

// The architecture this program was built for; the delivered build is x86_64.
std::string_view own_architecture() {
#if defined(__aarch64__) || defined(__arm64__)
  return "arm64";
#else
  return "x86_64";
#endif
}

Plan decide(const std::optional<codex_update::InstalledCodex>& installed, bool force_repair) {
  if (!installed) return Plan::Install;
  if (codex_persistent_locale::is_patched(installed->bundle_path)) return force_repair ? Plan::Repair : Plan::AlreadyInstalled;
  return verify_openai_app_signature(installed->bundle_path) ? Plan::AlreadyInstalled : Plan::Repair;
}

// A new private folder (mode 0700) in the per-user temporary folder, never an existing path.
Result<fs::path> make_staging_folder() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) return fail("创建安装暂存目录失败: " + os_error_text(ec));
  std::string name = (tmp / codex_update::install_staging_template()).string();
  if (::mkdtemp(name.data()) == nullptr) return fail("创建安装暂存目录失败: " + os_error_text(errno));
  return fs::path(name);
}

// Unmounts the image (once a mount point exists) and removes the staging folder on every way out.
struct StagingCleanup {
  fs::path staging;
  bool detach = false;
  ~StagingCleanup() {
    if (detach) (void)detach_dmg(staging / "mount");
    std::error_code ec;
    fs::remove_all(staging, ec);
  }
};

// Step "downloading": a complete cached image is used as it is; otherwise the transfer resumes
// whatever an earlier attempt left.
Status fetch_image(std::string_view url, const fs::path& entry, std::uint64_t size, app::AppHandle& app,
                   std::string_view request_id) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(entry, ec)) && fs::file_size(entry, ec) == size && !ec) {
    emit_install_progress(app, request_id, "downloading", size, size);
    return {};
  }
  fs::remove(entry, ec);
  emit_install_progress(app, request_id, "downloading", download_cache::resumable_bytes(entry), size);
  auto got = engine::download::download_to_with_progress(
      url, entry, [&](std::uint64_t bytes) { emit_install_progress(app, request_id, "downloading", bytes, size); });
  if (!got) return fail("下载 ChatGPT 失败，再次安装时会从中断处继续: " + got.error().display());
  return {};
}

Status mount_image(const fs::path& image, const fs::path& mount) {
  process::Command hdiutil(tools::path(tools::Tool::Hdiutil));
  hdiutil.args({"attach", image.string(), "-mountpoint", mount.string(), "-nobrowse", "-readonly", "-quiet"});
  if (auto mounted = run_command(hdiutil, tools::deadline(tools::Tool::Hdiutil)); !mounted) return fail("挂载 ChatGPT 安装包失败: " + mounted.error());
  return {};
}

// Verifying, mounting and checking the one bundle in the image. Every failure here means the
// cached file itself is bad or not this release's.
Result<fs::path> check_image(const fs::path& entry, const fs::path& mount,
                             const chatgpt_release::ApprovedRelease& release) {
  if (auto ok = chatgpt_release::verify_artifact(entry, release.disk_image); !ok) return fail(ok.error());
  if (auto ok = mount_image(entry, mount); !ok) return fail(ok.error());
  std::vector<fs::path> bundles;
  if (auto ok = collect_codex_apps(mount, 0, bundles); !ok) return fail(ok.error());
  if (bundles.empty()) return fail("安装包中没有找到 ChatGPT 应用");
  if (bundles.size() > 1) return fail("安装包中找到多个 ChatGPT 应用，已拒绝自动安装");
  const fs::path& bundle = bundles.front();
  if (auto ok = verify_openai_app_signature(bundle); !ok) return fail(ok.error());
  auto build = engine::sys::installed_codex_build_at_path(bundle.string());
  if (!build) return fail("无法确认安装包版本");
  if (build->second != release.build) return fail("安装包版本与镜像版本信息不一致");
  return bundle;
}

// A repair never goes backwards, and starts only once the installed app has stopped.
Status prepare_repair(const fs::path& mounted, const fs::path& installed) {
  auto new_build = engine::sys::installed_codex_build_at_path(mounted.string());
  if (!new_build) return fail("无法确认下载的 ChatGPT 版本");
  auto old_build = engine::sys::installed_codex_build_at_path(installed.string());
  if (!old_build) return fail("无法确认已安装的 ChatGPT 版本");
  if (new_build->second < old_build->second) return fail("下载的 ChatGPT 版本低于当前安装版本，已停止替换");
  if (!engine::swap::force_quit_codex_at(installed)) return fail("无法结束 ChatGPT，汉化未开始，请重试");
  return {};
}

}  // namespace

Result<CodexInstallResult> install_codex_app(app::AppHandle& app, const std::string& request_id,
                                             std::optional<bool> force_repair) {
  if (auto stopped = cc_switch_process::stop_before_chatgpt_operation(); !stopped) return fail(stopped.error());
  auto release = chatgpt_release::fetch("macos", own_architecture());
  if (!release) return fail(release.error());
  return install_codex_app_from_url(release->disk_image.url, app, request_id, force_repair.value_or(false), *release);
}

Result<CodexInstallResult> install_codex_app_from_url(std::string_view dmg_url, app::AppHandle& app,
                                                      std::string_view request_id, bool force_repair,
                                                      const chatgpt_release::ApprovedRelease& release) {
  emit_install_progress(app, request_id, "preparing", 0, std::nullopt);
  auto home = home_dir();
  if (!home) return fail(home.error());

  auto installed = codex_update::detect_installed_codex();
  const Plan plan = decide(installed, force_repair);
  if (plan == Plan::AlreadyInstalled) {
    if (!engine::swap::codex_running_at(installed->bundle_path)) (void)configure_codex_simplified_chinese();
    return CodexInstallResult{true, true, path_to_string(installed->bundle_path),
                              "ChatGPT 已安装，中文设置将在打开时尽力应用"};
  }
  // curl would stop at the limit anyway; refusing now spares the user a download that cannot finish.
  if (release.disk_image.size > engine::download::kDefaultMaxBytes)
    return fail("ChatGPT 安装包超过下载大小限制，已拒绝下载");

  auto staging = make_staging_folder();
  if (!staging) return fail(staging.error());
  StagingCleanup cleanup{*staging};

  auto entry = download_cache::cached_path(install_cache_key(dmg_url));
  if (!entry) return fail(entry.error());
  download_cache::discard_others(kCachePrefix, *entry);

  const fs::path mount = *staging / "mount";
  std::error_code ec;
  fs::create_directories(mount, ec);
  if (ec) return fail("创建挂载目录失败: " + os_error_text(ec));
  cleanup.detach = true;

  if (auto got = fetch_image(dmg_url, *entry, release.disk_image.size, app, request_id); !got) return fail(got.error());
  emit_install_progress(app, request_id, "verifying", 0, std::nullopt);
  auto bundle = check_image(*entry, mount, release);
  if (!bundle) {
    download_cache::discard(*entry);
    return fail(bundle.error());
  }
  if (plan == Plan::Repair) {
    if (auto ready = prepare_repair(*bundle, installed->bundle_path); !ready) return fail(ready.error());
  }
  emit_install_progress(app, request_id, "installing", 0, std::nullopt);

  fs::path target;
  if (plan == Plan::Repair) {
    target = installed->bundle_path;
  } else {
    auto chosen = install_detail::new_install_target(*bundle, *home);
    if (!chosen) return fail(chosen.error());
    target = std::move(*chosen);
  }
  const fs::path staged = *staging / "staged.app";
  process::Command ditto(tools::path(tools::Tool::Ditto));
  ditto.arg(bundle->string()).arg(staged.string());
  if (auto copied = run_command(ditto, tools::deadline(tools::Tool::Ditto)); !copied) return fail(copied.error());
  if (auto placed = install_staged_codex_app(staged, target, plan == Plan::Repair); !placed)
    return fail(placed.error());

  (void)configure_codex_simplified_chinese();
  download_cache::discard(*entry);
  return CodexInstallResult{true, false, path_to_string(target), "ChatGPT 已安装"};
}

}  // namespace oxtaven::commands
