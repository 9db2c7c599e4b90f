#include "chatgpt/app_locations.h"

#include <mutex>
#include <utility>

#include "base/paths.h"

namespace oxtaven::codex_update {

namespace {
#ifdef OXTAVEN_TEST_HOOKS
std::mutex g_root_mutex;
std::filesystem::path g_root = "/";
#endif
}  // namespace

std::filesystem::path system_applications_dir() {
#ifdef OXTAVEN_TEST_HOOKS
  std::lock_guard lock(g_root_mutex);
  return g_root / "Applications";
#else
  return "/Applications";
#endif
}

std::vector<std::filesystem::path> candidate_bundle_paths() {
  std::vector<std::filesystem::path> folders{system_applications_dir()};
  if (auto home = home_dir()) folders.push_back(*home / "Applications");
  std::vector<std::filesystem::path> paths;
  for (const auto& folder : folders) {
    for (auto name : kBundleNames) paths.push_back(folder / name);
  }
  return paths;
}

#ifdef OXTAVEN_TEST_HOOKS
ScopedSystemRoot::ScopedSystemRoot(std::filesystem::path root) {
  std::lock_guard lock(g_root_mutex);
  previous_ = std::exchange(g_root, std::move(root));
}

ScopedSystemRoot::~ScopedSystemRoot() {
  std::lock_guard lock(g_root_mutex);
  g_root = std::move(previous_);
}
#endif

}  // namespace oxtaven::codex_update
