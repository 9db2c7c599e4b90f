// The small file operations of the configuration transaction: reading, parsing and restoring the
// two Codex files, the process mutex and the cross-process lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "account/private_dirs.h"
#include "account/transaction/config_transaction.h"
#include "base/auth_permissions.h"
#include "base/files.h"
#include "base/os_error.h"
#include "base/process.h"
#include "base/strict_json.h"

namespace oxtaven::config_lock {

PoisonableMutex& lock() {
  static PoisonableMutex mutex;
  return mutex;
}

}  // namespace oxtaven::config_lock

namespace oxtaven::real_codex_config {
namespace {

// Codex's own files are small; anything larger is not read whole.
constexpr off_t kMaxFileBytes = 16 * 1024 * 1024;

}  // namespace

OperationLock::~OperationLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OperationLock> operation_lock(const fs::path& codex_home) {
  if (!create_private_directories(codex_home)) return fail("无法创建 ChatGPT 配置目录");
  const fs::path path = codex_home / kLockFile;
  // A planted link must not make us create or lock a file elsewhere.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail("无法锁定账号切换");
  OperationLock held(fd);
  if (auto r = auth_cache_permissions::protect(path); !r) return fail(r.error());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail("账号切换正在进行，请稍后重试");
  return held;
}

namespace {

// Reads an open file whole (it must be a regular file of at most kMaxFileBytes) and closes it.
Result<std::optional<std::string>> read_opened(process::OwnedFd fd) {
  const std::string prefix = "读取 ChatGPT 配置失败: ";
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(prefix + os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(prefix + os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) return fail(prefix + os_error_text(EFBIG));
  auto out = fs_ops::read_fd_up_to(fd.get(), static_cast<std::size_t>(kMaxFileBytes));
  if (!out) return fail(prefix + out.error());
  if (out->size() > static_cast<std::size_t>(kMaxFileBytes)) return fail(prefix + os_error_text(EFBIG));
  return std::optional<std::string>(std::move(*out));
}

}  // namespace

Result<std::optional<std::string>> read_optional(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail("读取 ChatGPT 配置失败: " + os_error_text(errno));
  }
  return read_opened(process::OwnedFd(fd));
}

Result<process::OwnedFd> open_folder_below(const fs::path& codex_home, const fs::path& relative) {
  process::OwnedFd dir(::open(codex_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(os_error_text(errno));
  for (const auto& part : relative) {
    // O_NOFOLLOW refuses a component that is a symbolic link (ELOOP), O_DIRECTORY one that is a file.
    process::OwnedFd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      if (errno == ENOENT) return process::OwnedFd();
      return fail(os_error_text(errno));
    }
    dir = std::move(next);
  }
  return dir;
}

Result<std::optional<std::string>> read_optional_backup(const fs::path& codex_home, std::string_view name) {
  const std::string prefix = "读取 ChatGPT 配置失败: ";
  auto dir = open_folder_below(codex_home, kBackupDir);
  if (!dir) return fail(prefix + dir.error());
  if (!*dir) return std::optional<std::string>();
  const int fd = ::openat(dir->get(), std::string(name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(prefix + os_error_text(errno));
  }
  return read_opened(process::OwnedFd(fd));
}

Result<nlohmann::json> parse_auth(std::string_view bytes) {
  auto value = strict_json::parse(bytes);
  if (!value || !value->is_object()) return fail("ChatGPT 登录配置格式无效");
  return std::move(*value);
}

Status restore(const fs::path& path, const std::optional<std::string>& bytes) {
  const std::string prefix = "恢复 ChatGPT 配置失败: ";
  if (bytes) {
    if (auto r = connect::write_private_file_atomic(path, *bytes); !r) return fail(prefix + r.error());
    return {};
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(prefix + os_error_text(errno));
  return {};
}

bool has_legacy_key(const nlohmann::json& login) {
  if (!login.is_object()) return false;
  auto it = login.find("OPENAI_API_KEY");
  return it != login.end() && it->is_string() && it->get_ref<const std::string&>().starts_with(kDeviceTokenPrefix);
}

std::optional<nlohmann::json> without_legacy_key(const nlohmann::json& login, const OriginalAccount& saved) {
  if (!has_legacy_key(login)) return std::nullopt;
  nlohmann::json out = login;
  const auto& own = saved.openai_api_key;
  const bool own_is_token = own && own->is_string() && own->get_ref<const std::string&>().starts_with(kDeviceTokenPrefix);
  if (!own || own->is_null() || own_is_token) {
    out.erase("OPENAI_API_KEY");
  } else {
    out["OPENAI_API_KEY"] = *own;
  }
  return out;
}

std::optional<std::string> top_level_string(const TomlDocument& document, std::string_view key) {
  const auto* node = document.root().get(key);
  if (node == nullptr || !node->is_string()) return std::nullopt;
  return node->as_string()->get();
}

}  // namespace oxtaven::real_codex_config
