#pragma once
// Where the ChatGPT/Codex app may be installed.
#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

namespace oxtaven::codex_update {

// Bundle names searched in each folder, in this order.
inline constexpr std::array<std::string_view, 4> kBundleNames = {"Codex.app", "OpenAI Codex.app", "OpenAI.Codex.app",
                                                                 "ChatGPT.app"};

// The system-wide applications folder, "/Applications".
std::filesystem::path system_applications_dir();

// The candidate bundle paths in search order: the four names in the system folder, then the same
// four in `$HOME/Applications` (HOME read now; left out when unset or empty).
std::vector<std::filesystem::path> candidate_bundle_paths();

#ifdef OXTAVEN_TEST_HOOKS
// Test seam: while alive, the system applications folder is `<root>/Applications`, so tests never
// look at the machine's own folder. Restores the previous root when dropped.
class ScopedSystemRoot {
 public:
  explicit ScopedSystemRoot(std::filesystem::path root);
  ~ScopedSystemRoot();
  ScopedSystemRoot(const ScopedSystemRoot&) = delete;
  ScopedSystemRoot& operator=(const ScopedSystemRoot&) = delete;

 private:
  std::filesystem::path previous_;
};
#endif

}  // namespace oxtaven::codex_update
