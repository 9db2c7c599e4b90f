#include "chatgpt/persistent_locale.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "base/encoding.h"
#include "base/files.h"
#include "base/os_error.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"

namespace oxtaven::codex_persistent_locale {

namespace {

// Streams the file through SHA-256: app.asar is large enough not to want it in memory at once.
std::optional<std::string> sha256_hex_of_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  process::OwnedFd owned(fd);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  std::string buffer(1 << 16, '\0');
  while (true) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n)) != 1) return std::nullopt;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
  return hex_lower(std::span<const std::uint8_t>(digest, length));
}

std::string save_error(const std::string& detail) { return "保存汉化方式失败: " + detail; }

}  // namespace

bool is_patched(const std::filesystem::path& bundle) {
  auto text = fs_ops::read_file(bundle / kMarkerRelativePath);
  if (!text) return false;
  auto marker = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!marker.is_object()) return false;
  auto format = marker.find("format");
  auto patched = marker.find("patchedAsar");
  if (format == marker.end() || !format->is_number_unsigned()) return false;
  auto value = format->get<std::uint64_t>();
  if (value != 1 && value != 2) return false;
  if (patched == marker.end() || !patched->is_string()) return false;
  auto digest = sha256_hex_of_file(bundle / kAsarRelativePath);
  return digest && *digest == patched->get_ref<const std::string&>();
}

bool is_patched_verified(const std::filesystem::path& bundle) {
  if (!is_patched(bundle)) return false;
  process::Command command(tools::path(tools::Tool::Codesign));
  command.args({"--verify", "--deep", "--strict"}).arg(bundle.native());
  auto output = process::run(command, {.timeout = tools::deadline(tools::Tool::Codesign)});
  return output && output->succeeded();
}

Status set_patch_fallback(bool enabled) {
  auto home = home_dir();
  if (!home) return fail(std::move(home.error()));
  const std::filesystem::path folder = *home / "Library" / "Application Support" / std::string(app_identifier());
  const std::filesystem::path file = folder / kChoiceFileName;
  if (!enabled) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail(save_error(os_error_text(errno)));
    return {};
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(save_error(os_error_text(ec)));
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(save_error(os_error_text(errno)));
  process::OwnedFd owned(fd);
  std::string_view content = "auto\n";
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(save_error(os_error_text(errno)));
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace oxtaven::codex_persistent_locale
