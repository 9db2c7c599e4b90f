#include "base/auth_permissions.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/os_error.h"

namespace oxtaven::auth_cache_permissions {
namespace {
constexpr const char* kFailed = "认证文件权限操作失败：";
}

Result<Permissions> capture(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(kFailed + os_error_text(errno));
  return Permissions{static_cast<std::uint32_t>(st.st_mode)};
}

Status protect(const std::filesystem::path& path) {
  struct stat st {};
  bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (::chmod(path.c_str(), folder ? 0700 : 0600) != 0) return fail(kFailed + os_error_text(errno));
  return {};
}

Status restore(const std::filesystem::path& path, const Permissions& saved) {
  if (::chmod(path.c_str(), static_cast<mode_t>(saved.mode & 07777)) != 0) return fail(kFailed + os_error_text(errno));
  auto now = capture(path);
  if (!now) return fail(now.error());
  if (now->mode != saved.mode) return fail("个人认证文件权限恢复后校验失败");
  return {};
}

}  // namespace oxtaven::auth_cache_permissions
