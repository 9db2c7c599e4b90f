// The private writer's temporary files that a crash left behind. A write that fails in its own
// process removes its temporary file; one cut short by a crash leaves
// "<name>.oxtaven-tmp-<pid>-<uuid>", holding the user's settings or login, until this sweep.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

#include "account/auth_cache.h"
#include "account/transaction/config_transaction.h"

namespace oxtaven::real_codex_config {
namespace {

constexpr std::string_view kMarker = ".oxtaven-tmp-";
constexpr std::size_t kUuidLength = 36;

bool uuid_shaped(std::string_view text) {
  if (text.size() != kUuidLength) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The writer's process id when `name` is one of its temporary names.
std::optional<pid_t> writer_of(std::string_view name) {
  const auto at = name.rfind(kMarker);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = name.substr(at + kMarker.size());
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (ec != std::errc() || pid <= 0 || end == rest.data() || end == rest.data() + rest.size() || *end != '-')
    return std::nullopt;
  if (!uuid_shaped(rest.substr(static_cast<std::size_t>(end + 1 - rest.data())))) return std::nullopt;
  return pid;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

void sweep_folder(int dir) {
  // A duplicate: closedir closes the descriptor it is given.
  DIR* listing = ::fdopendir(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (listing == nullptr) return;
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const auto pid = writer_of(entry->d_name);
    if (!pid || !process_gone(*pid)) continue;
    struct stat st {};
    // Only regular files: a link or folder with such a name is nothing the writer made.
    if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlinkat(dir, entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace

void sweep_left_temporaries(const fs::path& codex_home) {
  for (const fs::path& relative : {fs::path(), fs::path(kBackupDir), fs::path(auth_cache::kCacheDir)}) {
    auto folder = open_folder_below(codex_home, relative);
    if (folder && *folder) sweep_folder(folder->get());
  }
}

}  // namespace oxtaven::real_codex_config
