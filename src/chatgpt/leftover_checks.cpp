#include "chatgpt/leftover_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "base/path_inside.h"
#include "platform/process_list.h"

namespace oxtaven::codex_update {
namespace fs = std::filesystem;

bool own_real_folder(const fs::path& folder) {
  struct stat st{};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::optional<std::vector<bool>> paths_in_use(const std::vector<fs::path>& paths) {
  // The system reports resolved paths: compare with the resolved forms.
  std::vector<fs::path> resolved;
  for (const auto& path : paths) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    resolved.push_back(ec ? path : canonical);
  }
  std::vector<bool> in_use(paths.size(), false);
  auto scanned = platform::visit_paths_in_use([&](const fs::path& used) {
    for (std::size_t i = 0; i < resolved.size(); ++i)
      if (path_lies_inside(used, resolved[i])) in_use[i] = true;
  });
  if (!scanned) return std::nullopt;
  return in_use;
}

}  // namespace oxtaven::codex_update
