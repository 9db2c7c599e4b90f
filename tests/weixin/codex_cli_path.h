#pragma once
// Where scripts/setup installed the real Codex command-line tool (tests/codex-cli), or the
// `node_modules` folder that OXTAVEN_CODEX_CLI_MODULES names when set (another release of it).
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace oxtaven::testing {

inline std::filesystem::path codex_cli_modules() {
  if (const char* chosen = std::getenv("OXTAVEN_CODEX_CLI_MODULES"); chosen != nullptr && *chosen != '\0') return chosen;
  return OXTAVEN_CODEX_CLI_MODULES;
}

// The platform binary of the npm package, else its launcher script.
inline std::filesystem::path real_codex_cli() {
  const std::filesystem::path modules = codex_cli_modules();
  std::error_code ec;
  for (const auto& pkg : std::filesystem::directory_iterator(modules / "@openai", ec)) {
    if (!pkg.path().filename().string().starts_with("codex-linux-")) continue;
    for (const auto& target : std::filesystem::directory_iterator(pkg.path() / "vendor", ec)) {
      auto bin = target.path() / "bin" / "codex";
      if (std::filesystem::is_regular_file(bin)) return bin;
    }
  }
  return modules / ".bin" / "codex";
}

// The package's own launcher: a Node script that starts the platform binary as a child of its own
// and passes on only some signals, as the tool installed from npm runs.
inline std::filesystem::path codex_cli_launcher() {
  return codex_cli_modules() / ".bin" / "codex";
}

}  // namespace oxtaven::testing
