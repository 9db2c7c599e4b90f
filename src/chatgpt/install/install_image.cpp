// The mounted disk image: finding the app in it, and unmounting it.
#include <system_error>

#include "base/os_error.h"
#include "base/run_command.h"
#include "base/tools.h"
#include "chatgpt/install/codex_install.h"
#include "chatgpt/install/install_internal.h"

namespace oxtaven::commands {
namespace fs = std::filesystem;

namespace {

constexpr unsigned kMaxSearchDepth = 4;

}  // namespace

Status collect_codex_apps(const fs::path& folder, unsigned depth, std::vector<fs::path>& found) {
  if (depth >= kMaxSearchDepth) return {};
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail("读取安装包失败: " + os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail("读取安装包条目失败: " + os_error_text(ec));
    const fs::path& entry = it->path();
    // symlink_status: a link planted in the image is never followed.
    auto status = fs::symlink_status(entry, ec);
    if (ec) return fail("读取安装包条目失败: " + os_error_text(ec));
    if (!fs::is_directory(status)) continue;
    if (install_detail::accepted_bundle_name(entry)) {
      found.push_back(entry);
    } else if (entry.extension() != ".app") {
      if (auto deeper = collect_codex_apps(entry, depth + 1, found); !deeper) return deeper;
    }
  }
  if (ec) return fail("读取安装包条目失败: " + os_error_text(ec));
  return {};
}

Status detach_dmg(const fs::path& mount_point) {
  process::Command command(tools::path(tools::Tool::Hdiutil));
  command.arg("detach").arg(mount_point.string()).arg("-quiet");
  return run_command(command, tools::deadline(tools::Tool::Hdiutil));
}

}  // namespace oxtaven::commands
