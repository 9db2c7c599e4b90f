// Putting a staged bundle into the applications folder.
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "base/encoding.h"
#include "base/files.h"
#include "base/os_error.h"
#include "base/run_command.h"
#include "base/tools.h"
#include "chatgpt/app_locations.h"
#include "chatgpt/install/codex_install.h"
#include "chatgpt/install/install_internal.h"
#include "chatgpt/leftover_names.h"
#include "engine/swap/swap.h"

namespace oxtaven::commands {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAlreadyThere = "ChatGPT 应用已存在，已拒绝覆盖";

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

fs::path backup_path(const fs::path& target) {
  return with_replaced_extension(target, "app.oxtaven-backup." + backup_timestamp() + "-" + std::to_string(::getpid()));
}

}  // namespace

namespace install_detail {

bool accepted_bundle_name(const fs::path& bundle) {
  const std::string name = bundle.filename().native();
  return std::find(codex_update::kBundleNames.begin(), codex_update::kBundleNames.end(), name) !=
         codex_update::kBundleNames.end();
}

Result<fs::path> new_install_target(const fs::path& mounted_bundle, const fs::path& home) {
  if (!accepted_bundle_name(mounted_bundle)) return fail("安装包中的应用名称不受支持");
  const fs::path name = mounted_bundle.filename();
  const fs::path system = codex_update::system_applications_dir();
  std::error_code ec;
  if (fs::is_directory(system, ec)) {
    // A new, never-existing file proves the folder is writable for this user.
    fs::path probe = system / (".llm-write-probe-" + std::to_string(::getpid()));
    if (fs_ops::write_new_file(probe, {}, 0600)) {
      fs::remove(probe, ec);
      return system / name;
    }
  }
  const fs::path user = home / "Applications";
  fs::create_directories(user, ec);
  if (ec) return fail("创建用户应用程序目录失败: " + os_error_text(ec));
  return user / name;
}

}  // namespace install_detail

Status copy_codex_app(const fs::path& source, const fs::path& target) {
  if (something_at(target)) return fail(std::string(kAlreadyThere));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail("创建安装目录失败: " + os_error_text(ec));

  // The copy lands under a hidden unique name first: detection never sees it, and the app appears
  // at the target only whole.
  const fs::path partial = target.parent_path() / codex_update::copy_folder_name(target.filename().string());
  process::Command ditto(tools::path(tools::Tool::Ditto));
  ditto.arg(source.string()).arg(partial.string());
  auto copied = run_command(ditto, tools::deadline(tools::Tool::Ditto));
  if (copied) copied = fs_ops::rename_noreplace(partial, target);
  if (!copied) {
    fs::remove_all(partial, ec);
    return fail("复制 ChatGPT 应用失败: " + copied.error());
  }
  return {};
}

Status install_staged_codex_app(const fs::path& staged, const fs::path& target, bool replace_allowed) {
  if (!something_at(target)) return copy_codex_app(staged, target);
  if (!replace_allowed) return fail(std::string(kAlreadyThere));
  if (auto quit = codex_mac_engine::swap::force_quit_codex_at(target); !quit)
    return fail("无法结束 ChatGPT，安装未开始: " + quit.error().display());
  const fs::path backup = backup_path(target);
  if (auto moved = fs_ops::rename_noreplace(target, backup); !moved) return fail("备份现有 ChatGPT 失败: " + moved.error());
  auto copied = copy_codex_app(staged, target);
  if (copied) return {};

  std::error_code ec;
  fs::remove_all(target, ec);
  if (auto back = fs_ops::rename(backup, target); !back)
    return fail("替换 ChatGPT 失败，自动恢复也失败: " + copied.error() + "; " + back.error());
  return fail("替换 ChatGPT 失败，已恢复原应用: " + copied.error());
}

}  // namespace oxtaven::commands
