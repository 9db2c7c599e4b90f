#pragma once
// Finding OpenAI's ChatGPT/Codex app on this machine: the one place that decides which installed
// bundle the program works on. Nothing is cached; every call reads the disk and runs the bundle
// tools afresh, and nothing here reports an error (an unreadable bundle is simply not a candidate).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace oxtaven::codex_update {

struct InstalledCodex {
  std::filesystem::path bundle_path;  // as found, not canonicalised
  std::string version;                // CFBundleShortVersionString, or "build <n>"
  std::string arch;                   // the main executable's preferred architecture, or "x86_64"
  std::uint64_t build = 0;            // CFBundleVersion
};

// One bundle, when it is OpenAI's app with a numeric build.
std::optional<InstalledCodex> detect_installed_at_path(const std::filesystem::path& bundle);

// The best of the candidate locations: greatest build, then greatest name priority, then the
// later candidate (so the home folder's copy wins a tie with /Applications).
std::optional<InstalledCodex> detect_installed_codex();

// "ChatGPT.app" 4, "Codex.app" 3, "OpenAI Codex.app" 2, "OpenAI.Codex.app" 1, anything else 0
// (compared exactly, case-sensitively).
std::uint8_t app_name_priority(const std::filesystem::path& bundle);

// The Codex command-line tool inside the installed app: Contents/Resources/codex-cli/bin/codex,
// else Contents/Resources/codex, whichever is first a regular file (links followed).
std::optional<std::filesystem::path> preferred_installed_codex_cli();

}  // namespace oxtaven::codex_update
