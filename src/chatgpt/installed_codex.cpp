#include "chatgpt/installed_codex.h"

#include <system_error>

#include "base/text.h"
#include "chatgpt/app_locations.h"
#include "engine/sys.h"

namespace oxtaven::codex_update {

namespace sys = codex_mac_engine::sys;

std::optional<InstalledCodex> detect_installed_at_path(const std::filesystem::path& bundle) {
  std::string text = commands::path_to_string(bundle);
  auto build = sys::installed_codex_build_at_path(text);
  if (!build) return std::nullopt;
  InstalledCodex found;
  found.bundle_path = bundle;
  found.build = build->second;
  found.version = sys::read_bundle_short_version(text).value_or("build " + std::to_string(found.build));
  found.arch = sys::app_arch(text).value_or("x86_64");
  return found;
}

std::uint8_t app_name_priority(const std::filesystem::path& bundle) {
  const std::filesystem::path file = bundle.filename();
  const std::string& name = file.native();
  if (name == "ChatGPT.app") return 4;
  if (name == "Codex.app") return 3;
  if (name == "OpenAI Codex.app") return 2;
  if (name == "OpenAI.Codex.app") return 1;
  return 0;
}

std::optional<InstalledCodex> detect_installed_codex() {
  std::optional<InstalledCodex> best;
  for (const auto& candidate : candidate_bundle_paths()) {
    auto found = detect_installed_at_path(candidate);
    if (!found) continue;
    // ">=" on the priority lets a later candidate win a full tie.
    if (!best || found->build > best->build ||
        (found->build == best->build && app_name_priority(found->bundle_path) >= app_name_priority(best->bundle_path))) {
      best = std::move(found);
    }
  }
  return best;
}

std::optional<std::filesystem::path> preferred_installed_codex_cli() {
  auto installed = detect_installed_codex();
  if (!installed) return std::nullopt;
  for (const char* relative : {"Contents/Resources/codex-cli/bin/codex", "Contents/Resources/codex"}) {
    std::filesystem::path candidate = installed->bundle_path / relative;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace oxtaven::codex_update
