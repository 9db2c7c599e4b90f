// Checks of one artifact: its description, a downloaded file against it, and the one-item appcast.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "base/encoding.h"
#include "base/os_error.h"
#include "base/sha256.h"
#include "base/url.h"
#include "chatgpt/chatgpt_release.h"

namespace oxtaven::chatgpt_release {
namespace {

constexpr std::uint64_t kMaxArtifactBytes = 4294967296;  // 4 GiB

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Status validate_artifact(const Artifact& artifact) {
  auto parsed = url::parse(artifact.url);
  if (!parsed) return fail("下载地址无效");
  const bool digest_ok = artifact.sha256.size() == 64 &&
                         std::all_of(artifact.sha256.begin(), artifact.sha256.end(),
                                     [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (parsed->scheme() != "https" || parsed->has_credentials() || artifact.size < 1 ||
      artifact.size > kMaxArtifactBytes || !digest_ok)
    return fail("安装包信息无效");
  return {};
}

Status verify_artifact(const std::filesystem::path& file, const Artifact& artifact) {
  // The file lies in the download cache: a link planted there is refused, never followed.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return fail("读取安装包失败: " + os_error_text(errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  if (static_cast<std::uint64_t>(st.st_size) != artifact.size) return fail("安装包大小与镜像版本信息不一致");

  auto digest = sha256_fd_hex(fd.get());
  if (!digest) return fail(std::move(digest.error()));
  if (!equal_ignoring_ascii_case(*digest, artifact.sha256)) return fail("安装包摘要与镜像版本信息不一致");
  return {};
}

}  // namespace oxtaven::chatgpt_release

namespace oxtaven::codex_update {

codex_mac_engine::appcast::Appcast approved_appcast(const chatgpt_release::ApprovedRelease& release) {
  codex_mac_engine::appcast::AppcastItem item;
  item.short_version = release.version;
  item.build = release.build;
  item.minimum_system_version = release.minimum_system_version;
  item.enclosure = {release.update_archive.url, release.update_archive.size, release.update_archive.signature};
  return {{std::move(item)}};
}

}  // namespace oxtaven::codex_update
