#pragma once
// Fresh install and repair of the ChatGPT/Codex app from the mirror's disk image.
//
// The install downloads the disk image into the download cache (resuming an interrupted
// transfer), checks its size and digest, mounts it read-only, finds exactly one ChatGPT bundle in
// it, checks that bundle's code signature and build against the approved release, copies it to a
// private staging folder and from there into /Applications (or ~/Applications when /Applications
// cannot be written). A repair never puts an older build over a newer one. Every copy into the
// applications folder goes to a temporary sibling first and is renamed into place, so a quit or a
// crash never leaves a half-copied app; a replaced app is moved aside first and stays there as a
// backup, or is put back when the copy fails.
//
// Progress goes to the page as `codex-install-progress` events: "preparing", "downloading",
// "verifying", "installing". There is no completion event; the command's answer ends the install.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "base/error.h"
#include "chatgpt/chatgpt_release.h"

namespace oxtaven::commands {

inline constexpr std::string_view kInstallProgressEvent = "codex-install-progress";

struct CodexInstallResult {
  bool installed = true;
  bool already_installed = false;
  std::string app_path;
  std::string message;
  // installed, alreadyInstalled, appPath, message
  nlohmann::ordered_json to_json() const;
};

struct CodexInstallProgress {
  std::string request_id;
  std::string phase;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  // requestId, phase, downloadedBytes, totalBytes
  nlohmann::ordered_json to_json() const;
};

// Body of `install_codex_app`: stops CC Switch, fetches the release for this program's own
// architecture and installs its disk image. The errors of those steps are returned unchanged.
Result<CodexInstallResult> install_codex_app(app::AppHandle& app, const std::string& request_id,
                                             std::optional<bool> force_repair);

// Installs, repairs, or only applies the Chinese settings to an app that needs nothing else.
// On every way out the image is unmounted and the staging folder removed; the cached image is
// discarded after a success and after a failure that shows the file itself is bad (digest,
// mount, contents, signature, build), and kept for resuming otherwise.
Result<CodexInstallResult> install_codex_app_from_url(std::string_view dmg_url, app::AppHandle& app,
                                                      std::string_view request_id, bool force_repair,
                                                      const chatgpt_release::ApprovedRelease& release);

// Puts the staged bundle at `target`: copies it when nothing is there; otherwise, when replacing
// is allowed, force-quits the app at the target, moves it to its backup path
// ("<name>.app.oxtaven-backup.<timestamp>-<pid>") and copies, putting the backup back when the
// copy fails. Errors: "ChatGPT 应用已存在，已拒绝覆盖", "无法结束 ChatGPT，安装未开始: ...",
// "备份现有 ChatGPT 失败: ...", "替换 ChatGPT 失败，已恢复原应用: ...",
// "替换 ChatGPT 失败，自动恢复也失败: ...; ...", and those of copy_codex_app.
Status install_staged_codex_app(const std::filesystem::path& staged, const std::filesystem::path& target,
                                bool replace_allowed);

// Copies a bundle to a target that must not exist yet, through a temporary sibling of the target
// that is renamed into place without replacing anything. Errors: "ChatGPT 应用已存在，已拒绝覆盖",
// "创建安装目录失败: ...", "复制 ChatGPT 应用失败: ...".
Status copy_codex_app(const std::filesystem::path& source, const std::filesystem::path& target);

// Appends the accepted bundle names found under `folder`, four levels deep at most (the mount
// point is depth 0). A folder with an accepted name is taken and not searched; other folders
// without the extension "app" are searched. Symbolic links are never followed: an image may
// carry a link to /Applications, whose app must not count as part of the image.
// Errors: "读取安装包失败: ...", "读取安装包条目失败: ...".
Status collect_codex_apps(const std::filesystem::path& folder, unsigned depth,
                          std::vector<std::filesystem::path>& found);

// `hdiutil detach <mount point> -quiet`; the text of run_command on failure.
Status detach_dmg(const std::filesystem::path& mount_point);

// Sends one `codex-install-progress` event; a failed emission is ignored.
void emit_install_progress(app::AppHandle& app, std::string_view request_id, std::string_view phase,
                           std::uint64_t downloaded, std::optional<std::uint64_t> total);

// "chatgpt-install-" + hex of the first 8 bytes of SHA-256(url) + ".dmg"
std::string install_cache_key(std::string_view dmg_url);

// Body of `codex_dmg_url`: the disk image URL of the release for `arch`.
Result<std::string> codex_dmg_url(const std::string& arch);

// Body of `open_codex_download`: hands that URL to `/usr/bin/open` without waiting for it (the
// child is reaped in the background). Errors: those of the release, or the system's text when
// open cannot start.
Status open_codex_download(const std::string& arch);

}  // namespace oxtaven::commands
