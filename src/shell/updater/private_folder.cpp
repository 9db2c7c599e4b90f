#include "shell/updater/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/os_error.h"

namespace oxtaven::shell::updater {

Result<PrivateFolder> PrivateFolder::create(const std::filesystem::path& parent, std::string_view prefix) {
  std::string name = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(name.data()) == nullptr) return fail(os_error_text(errno));
  return PrivateFolder(std::filesystem::path(name));
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace oxtaven::shell::updater
