// The update's archive: download and signature, unpacking, and the staging folder beside the app.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/os_error.h"
#include "base/process.h"
#include "base/tools.h"
#include "chatgpt/download_cache.h"
#include "chatgpt/leftover_names.h"
#include "chatgpt/update/app_update.h"
#include "engine/download.h"
#include "engine/sys.h"
#include "engine/verify.h"

namespace oxtaven::codex_update {
namespace fs = std::filesystem;
namespace engine = codex_mac_engine;

namespace {

std::uint64_t nanos_since_epoch() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

// Size and signature of a complete entry; the caller discards the entry when this fails.
Status check_archive(const fs::path& entry, std::uint64_t expected_size, std::string_view signature) {
  std::error_code ec;
  auto size = fs::file_size(entry, ec);
  if (ec) return fail("读取更新包失败: " + os_error_text(ec));
  if (size != expected_size) return fail("更新包大小校验失败");
  auto bytes = engine::download::read_file(entry);
  if (!bytes) return fail("读取更新包失败: " + bytes.error().display());
  if (auto ok = engine::verify::verify_sparkle(*bytes, signature); !ok)
    return fail("更新包签名校验失败: " + ok.error().display());
  return {};
}

}  // namespace

Status download_and_verify(std::string_view url, std::uint64_t expected_size, std::string_view signature,
                           const fs::path& entry, const ProgressFn& progress) {
  if (expected_size > kMaxUpdateArchiveBytes) return fail("更新包大小超过安全限制");
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(entry, ec)) && fs::file_size(entry, ec) == expected_size && !ec) {
    if (progress) progress(expected_size);
  } else {
    fs::remove(entry, ec);
    auto got = engine::download::download_to_with_progress_bounded_with_network(
        url, entry, expected_size, progress, engine::network::NetworkConfig::inherit());
    if (!got) return fail("下载更新失败，再次更新时会从中断处继续: " + got.error().display());
  }
  if (auto ok = check_archive(entry, expected_size, signature); !ok) {
    download_cache::discard(entry);
    return ok;
  }
  return {};
}

Status unpack_codex_app(const fs::path& archive, const fs::path& staging, const fs::path& destination) {
  const fs::path unpacked = staging / "unpacked";
  if (::mkdir(unpacked.c_str(), 0755) != 0) return fail("创建解压目录失败: " + os_error_text(errno));

  process::Command ditto(tools::path(tools::Tool::Ditto));
  ditto.args({"-x", "-k", archive.string(), unpacked.string()});
  auto output = process::run(ditto, {.timeout = tools::deadline(tools::Tool::Ditto)});
  if (!output) return fail("解压更新包失败: " + output.error());
  if (!output->succeeded()) return fail("解压更新包失败，退出状态: " + output->status.display());

  std::vector<fs::path> candidates;
  std::error_code ec;
  fs::directory_iterator it(unpacked, ec);
  if (ec) return fail("读取更新包失败: " + os_error_text(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    // A link in the archive could point anywhere on this machine: only real folders count.
    if (!fs::is_directory(fs::symlink_status(entry, ec)) || entry.extension() != ".app") continue;
    auto identifier = engine::sys::read_bundle_identifier(entry.string());
    if (identifier && *identifier == engine::sys::kCodexBundleIdentifier) candidates.push_back(entry);
  }
  if (ec) return fail("读取更新包失败: " + os_error_text(ec));
  if (candidates.size() != 1) return fail("更新包中没有找到唯一的 ChatGPT 应用");
  if (::rename(candidates.front().c_str(), destination.c_str()) != 0)
    return fail("准备新版本失败: " + os_error_text(errno));
  return {};
}

Result<UpdateStaging> UpdateStaging::create(const fs::path& installed_bundle) {
  const fs::path parent = installed_bundle.parent_path();
  if (parent.empty()) return fail("无法确定 ChatGPT 安装目录");
  fs::path path = parent / update_staging_name(nanos_since_epoch());
  if (::mkdir(path.c_str(), 0755) != 0) return fail("创建更新暂存目录失败: " + os_error_text(errno));
  return UpdateStaging(std::move(path));
}

UpdateStaging::UpdateStaging(UpdateStaging&& other) noexcept
    : path_(std::exchange(other.path_, {})), keep_(other.keep_) {}

UpdateStaging::~UpdateStaging() {
  if (path_.empty() || keep_) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace oxtaven::codex_update
