#pragma once
// Checking the mirror for a newer build of the installed ChatGPT/Codex app, and replacing the app
// with it.
//
// The page first calls the check and shows its answer, then calls the update with the builds and
// the path it showed; the update refuses to act when anything has changed since. The update
// downloads the signed archive into the download cache (resuming), checks its size, Sparkle
// signature and SHA-256, unpacks it into a staging folder beside the app (same volume, so the
// swap is two renames), checks the new bundle's code signature, swaps it in with a backup, and
// puts the old bundle back when the new one does not report the expected build. An app that was
// running is started again. Progress goes to the page as `codex-update-progress` events:
// "downloading", "installing", "configuring"; the command's answer ends the update.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/app_handle.h"
#include "base/error.h"

namespace oxtaven::codex_update {

inline constexpr std::string_view kUpdateProgressEvent = "codex-update-progress";
// Archives larger than this are refused before any byte is downloaded.
inline constexpr std::uint64_t kMaxUpdateArchiveBytes = 2147483648;

struct CodexUpdateStatus {
  bool installed = false;
  bool update_available = false;
  std::optional<std::string> current_version;
  std::optional<std::uint64_t> current_build;
  std::optional<std::string> latest_version;
  std::optional<std::uint64_t> latest_build;
  std::optional<std::uint64_t> download_size;
  std::optional<std::string> install_path;
  // installed, updateAvailable, currentVersion, currentBuild, latestVersion, latestBuild,
  // downloadSize, installPath
  nlohmann::ordered_json to_json() const;
};

struct CodexUpdateResult {
  bool updated = false;
  std::string from_version;
  std::string to_version;
  std::string message;
  nlohmann::ordered_json to_json() const;  // updated, fromVersion, toVersion, message
};

struct CodexUpdateProgress {
  std::string request_id;
  std::string phase;
  std::optional<std::uint64_t> downloaded_bytes;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::uint64_t> resumed_bytes;
  nlohmann::ordered_json to_json() const;  // requestId, phase, downloadedBytes, totalBytes, resumedBytes
};

// Body of `check_codex_update`. No app: `installed` false and nulls. Errors: the release's texts,
// "镜像版本信息中没有可用版本", and the macOS check's text.
Result<CodexUpdateStatus> check_codex_update_blocking();

// Body of `update_codex_app`; the caller holds the ChatGPT task guard. `expected_path` must be
// the path that detection finds now ("未找到刚才确认的 ChatGPT，请重新检查更新" otherwise).
Result<CodexUpdateResult> update_codex_app_blocking(app::AppHandle& app, const std::string& request_id,
                                                    std::uint64_t expected_from_build, std::uint64_t expected_to_build,
                                                    const std::string& expected_path);

// Success unless the current macOS (sw_vers) is older than a readable minimum. Errors:
// "当前 macOS 版本过低，新版 ChatGPT 需要 macOS <major>.<minor> 或更高版本".
Status require_supported_macos(const std::optional<std::string>& minimum);

// "14.5" and "14.5.1" give (14, 5); fewer than two parts, an empty part or another character
// gives nothing. Each part is an unsigned 32-bit decimal with an optional leading '+'.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_macos_version(std::string_view text);

using ProgressFn = std::function<void(std::uint64_t bytes_on_disk)>;

// Downloads the archive into the cache entry (or takes a complete one as it is), then checks its
// size and Sparkle signature. A size or signature failure discards the entry and its side file; a
// failed transfer keeps the side file for the next attempt. Errors: "更新包大小超过安全限制",
// "下载更新失败，再次更新时会从中断处继续: ...", "读取更新包失败: ...", "更新包大小校验失败",
// "更新包签名校验失败: ...".
Status download_and_verify(std::string_view url, std::uint64_t expected_size, std::string_view signature,
                           const std::filesystem::path& entry, const ProgressFn& progress);

// Unpacks the archive into `<staging>/unpacked` and moves its one OpenAI bundle to `destination`.
// Only real folders count: a symbolic link in the archive is never followed. Errors:
// "创建解压目录失败: ...", "解压更新包失败: ...", "解压更新包失败，退出状态: ...",
// "读取更新包失败: ...", "准备新版本失败: ...", "更新包中没有找到唯一的 ChatGPT 应用".
Status unpack_codex_app(const std::filesystem::path& archive, const std::filesystem::path& staging,
                        const std::filesystem::path& destination);

// The staging folder of one update: `.oxtaven-update-<pid>-<nanoseconds>` (leftover_names.h)
// beside the installed bundle, created as one new folder. Removed with its contents when dropped,
// unless kept because it holds the only copy of the old bundle.
class UpdateStaging {
 public:
  // Errors: "无法确定 ChatGPT 安装目录", "创建更新暂存目录失败: ...".
  static Result<UpdateStaging> create(const std::filesystem::path& installed_bundle);
  UpdateStaging(UpdateStaging&& other) noexcept;
  UpdateStaging& operator=(UpdateStaging&&) = delete;
  UpdateStaging(const UpdateStaging&) = delete;
  ~UpdateStaging();

  const std::filesystem::path& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  explicit UpdateStaging(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  bool keep_ = false;
};

// Sends one `codex-update-progress` event with null counts; a failed emission is ignored.
void emit_update_progress(app::AppHandle& app, std::string_view request_id, std::string_view phase);
// Sends one "downloading" event; `resumed` 0 is sent as null.
void emit_download_progress(app::AppHandle& app, std::string_view request_id, std::uint64_t downloaded,
                            std::uint64_t total, std::uint64_t resumed);

}  // namespace oxtaven::codex_update
