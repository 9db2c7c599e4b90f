#include "shell/updater/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/os_error.h"
#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "engine/swap/swap.h"
#include "shell/updater/private_folder.h"

namespace oxtaven::shell::updater {
namespace {

bool is_plain(const std::filesystem::path& path, mode_t type) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

InstalledProgram installed_program(const std::filesystem::path& executable) {
  auto macos = executable.parent_path();
  auto contents = macos.parent_path();
  auto bundle = contents.parent_path();
  if (macos.filename() == "MacOS" && contents.filename() == "Contents" && bundle.extension() == ".app")
    return {bundle, std::filesystem::path("Contents/MacOS") / executable.filename()};
  return {executable.parent_path(), executable.filename()};
}

Status install_archive(const std::filesystem::path& archive, const InstalledProgram& program) {
  if (!program.folder.is_absolute() || program.folder.filename().empty() || program.executable.empty() ||
      program.executable.is_absolute())
    return fail("安装位置无效");
  // Beside the installed folder, so the swap is two renames on one volume.
  auto staging_folder = PrivateFolder::create(program.folder.parent_path(), "." + program.folder.filename().string() + ".update-");
  if (!staging_folder) return fail("无法创建更新暂存目录: " + staging_folder.error());
  const PrivateFolder& staging = *staging_folder;

  process::Command tar(tools::path(tools::Tool::Tar));
  // No owners or special bits restored; a member naming ".." or an absolute path is refused.
  tar.args({"-xzf", archive.string(), "-C", staging.path().string(), "--no-same-owner", "--no-same-permissions"});
  auto unpacked = process::run(tar, {.timeout = tools::deadline(tools::Tool::Tar), .output_limit = 64 * 1024});
  if (!unpacked) return fail("无法启动 tar: " + unpacked.error());
  if (!unpacked->succeeded())
    return fail("解压更新失败 (" + unpacked->status.display() + "): " +
                std::string(trim_unicode(utf8_lossy(std::string_view(unpacked->err).substr(0, 512)))));

  std::vector<std::filesystem::path> entries;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(staging.path(), ec)) entries.push_back(entry.path());
  if (ec) return fail("读取更新内容失败: " + ec.message());
  if (entries.size() != 1 || !is_plain(entries[0], S_IFDIR)) return fail("更新包应只含一个程序目录");
  const auto new_folder = entries[0];
  const auto new_executable = new_folder / program.executable;
  if (!is_plain(new_executable, S_IFREG) || ::access(new_executable.c_str(), X_OK) != 0)
    return fail("更新包缺少可执行文件 " + program.executable.string());

  const auto backup = program.folder.parent_path() / ("." + program.folder.filename().string() + ".previous");
  if (auto swapped = codex_mac_engine::swap::swap_in_place(program.folder, new_folder, backup); !swapped)
    return fail("替换程序目录失败: " + swapped.error().text());
  // The running image stays mapped; the old folder is no longer needed.
  std::filesystem::remove_all(backup, ec);
  return {};
}

}  // namespace oxtaven::shell::updater
