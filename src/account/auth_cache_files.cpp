// Reading, hashing and path checks of the auth cache.
#include <sys/stat.h>

#include <cerrno>

#include "account/auth_cache.h"
#include "base/files.h"
#include "base/os_error.h"
#include "base/sha256.h"
#include "base/strict_json.h"

#include <nlohmann/json.hpp>

namespace oxtaven::auth_cache {
namespace {

constexpr const char* kPathInvalid = "个人认证恢复路径无效";
constexpr const char* kPathHasLink = "个人认证路径包含链接，已停止切换";

// Components as path parsing yields them: empty parts and inner "." are dropped. A root, a
// leading "." or a ".." makes the path unusable.
std::optional<std::vector<std::string_view>> plain_components(std::string_view relative) {
  if (relative.starts_with('/')) return std::nullopt;
  std::vector<std::string_view> parts;
  bool first = true;
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    std::size_t slash = relative.find('/', pos);
    if (slash == std::string_view::npos) slash = relative.size();
    const std::string_view part = relative.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty()) continue;
    if (part == "..") return std::nullopt;
    if (part == ".") {
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

Result<std::optional<std::string>> read(const fs::path& path) {
  auto bytes = fs_ops::read_file(path);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // read_file reports the system's text; only a missing file is an expected outcome.
  if (bytes.error() == os_error_text(ENOENT)) return std::optional<std::string>();
  return fail("无法读取个人认证暂存，请检查文件权限");
}

std::string hash(std::string_view bytes) { return sha256_hex(bytes); }

bool has_login(std::string_view bytes) {
  auto value = strict_json::parse(bytes);
  if (!value || !value->is_object()) return false;
  auto tokens = value->find("tokens");
  return tokens != value->end() && tokens->is_object();
}

Result<fs::path> checked_path(const fs::path& codex_home, std::string_view relative) {
  const auto parts = plain_components(relative);
  if (!parts) return fail(kPathInvalid);
  if (relative != kAuthFile && !relative.starts_with(std::string(kCacheDir) + "/")) return fail(kPathInvalid);
  fs::path current = codex_home;
  for (std::string_view part : *parts) {
    current /= part;
    struct stat st {};
    // A component that cannot be examined (typically: not created yet) is no link.
    if (::lstat(current.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return fail(kPathHasLink);
  }
  return codex_home / fs::path(relative);
}

}  // namespace oxtaven::auth_cache
