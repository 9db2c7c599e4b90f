#include "platform/system_preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/files.h"
#include "base/process.h"

namespace oxtaven::platform {
namespace {

constexpr const char* kPreferencesPath = "/Library/Preferences/SystemConfiguration/preferences.plist";
// Far beyond any real preferences file; keeps a planted huge file from being read whole.
constexpr off_t kMaxBytes = 16 << 20;

const char* preferences_path() {
#ifdef OXTAVEN_TEST_HOOKS
  if (const char* p = std::getenv(kTestPreferencesVariable); p && *p) return p;
#endif
  return kPreferencesPath;
}

}  // namespace

std::optional<SystemPreferences> SystemPreferences::open(std::string_view) {
  process::OwnedFd fd(::open(preferences_path(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    if (errno == ENOENT) return SystemPreferences(plist_new_dict());
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxBytes) return std::nullopt;
  auto bytes = fs_ops::read_fd_up_to(fd.get(), static_cast<std::size_t>(kMaxBytes));
  if (!bytes || bytes->size() > static_cast<std::size_t>(kMaxBytes)) return std::nullopt;
  plist_t root = nullptr;
  if (!bytes->empty()) plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
  if (!root) return std::nullopt;
  if (plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    return std::nullopt;
  }
  return SystemPreferences(root);
}

plist_t SystemPreferences::value(const char* key) const { return plist_dict_get_item(root_.get(), key); }

}  // namespace oxtaven::platform
