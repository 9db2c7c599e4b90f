#include "chatgpt/download_cache.h"

#include <sys/stat.h>

#include <system_error>

#include "base/os_error.h"
#include "base/paths.h"
#include "base/text.h"
#include "engine/download.h"

namespace oxtaven::download_cache {
namespace fs = std::filesystem;

namespace {

// The file name as UTF-8, or empty when it has none or it is not valid UTF-8.
std::string utf8_file_name(const fs::path& entry) {
  std::string name = entry.filename().native();
  return is_valid_utf8(name) ? name : std::string();
}

}  // namespace

Result<fs::path> cache_dir() {
  auto home = home_dir();
  if (!home) return fail(home.error());
  fs::path dir = *home / "Library/Caches" / std::string(app_identifier()) / "downloads";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail("创建下载缓存目录失败: " + os_error_text(ec));
  return dir;
}

std::string file_name_for(std::string_view key) {
  std::string mapped;
  for (std::size_t i = 0; i < key.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                c == '.';
    mapped.push_back(keep ? static_cast<char>(c) : '-');
    // A non-ASCII character becomes one '-' however many bytes it has.
    if (c >= 0x80)
      while (i + 1 < key.size() && (static_cast<unsigned char>(key[i + 1]) & 0xC0) == 0x80) ++i;
  }
  auto strip = [](char c) { return c == '-' || c == '.'; };
  std::size_t begin = 0, end = mapped.size();
  while (begin < end && strip(mapped[begin])) ++begin;
  while (end > begin && strip(mapped[end - 1])) --end;
  std::string name = mapped.substr(begin, std::min<std::size_t>(end - begin, 120));
  return name.empty() ? "download" : name;
}

Result<fs::path> cached_path(std::string_view key) {
  auto dir = cache_dir();
  if (!dir) return fail(dir.error());
  return *dir / file_name_for(key);
}

fs::path part_path(const fs::path& entry) { return codex_mac_engine::download::part_path(entry); }

std::uint64_t resumable_bytes(const fs::path& entry) {
  // Only regular files count, and a link is never followed: the download removes anything else
  // before it starts.
  for (const fs::path& p : {entry, part_path(entry)}) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  }
  return 0;
}

void discard(const fs::path& entry) {
  std::error_code ec;
  fs::remove(entry, ec);
  fs::remove(part_path(entry), ec);
}

void discard_others(std::string_view prefix, const fs::path& keep) {
  auto dir = cache_dir();
  if (!dir) return;
  std::string kept = utf8_file_name(keep);
  std::string kept_part = kept + ".part";
  std::error_code ec;
  fs::directory_iterator it(*dir, ec);
  if (ec) return;
  for (const auto& entry : it) {
    std::string name = utf8_lossy(entry.path().filename().native());
    if (!name.starts_with(prefix) || name == kept || name == kept_part) continue;
    // A link is removed itself, never followed; folders stay.
    if (entry.symlink_status(ec).type() == fs::file_type::directory || ec) continue;
    fs::remove(entry.path(), ec);
  }
}

}  // namespace oxtaven::download_cache
