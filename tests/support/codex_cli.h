#pragma once
// The real Codex command-line tool that scripts/setup installs from npm into tests/codex-cli (or
// the `node_modules` folder that OXTAVEN_CODEX_CLI_MODULES names when set: another release of it),
// started in each of the two shapes users' machines start it in.
//
// npm's launcher is a Node script. Under a Node with process.execve (22.15 and later, 24) it
// replaces itself with Codex's own binary, so Codex is the child of whoever started the command;
// under an older Node it runs the binary as a child of its own and passes signals on, so a
// launcher process stands between the two. A test that runs Codex runs it both ways, whichever
// Node the machine has: the npm launcher as that Node runs it, and beside it the other shape.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace oxtaven::testing {

enum class CodexLauncher {
  Spawning,  // a launcher process that runs Codex as its child
  Replaced,  // Codex itself, where the launcher was
};

inline constexpr CodexLauncher kCodexLaunchers[] = {CodexLauncher::Spawning, CodexLauncher::Replaced};

std::string_view launcher_name(CodexLauncher launcher);

// How GoogleTest shows the parameter.
inline void PrintTo(CodexLauncher launcher, std::ostream* out) { *out << launcher_name(launcher); }

// For INSTANTIATE_TEST_SUITE_P over kCodexLaunchers: names the cases after the shape.
struct CodexLauncherName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return std::string(launcher_name(info.param));
  }
};

std::filesystem::path codex_cli_modules();

// Codex's own binary for this machine's processor, in the installed package; or why there is none.
std::expected<std::filesystem::path, std::string> codex_native_binary();

struct CodexCommand {
  CodexLauncher launcher;
  std::filesystem::path program;  // what to start, with Codex's own arguments
  std::string how;                // what runs, for failure messages

  // Processes that one start of `program` keeps running: the launcher and Codex, or Codex alone.
  std::size_t processes() const { return launcher == CodexLauncher::Spawning ? 2 : 1; }
  // The command name of the launcher's process (the one Codex is not).
  static constexpr std::string_view kLauncherComm = "node";
};

// The command in the shape asked for. The spawning launcher may need a file of its own, written
// into `folder`. Fails with what to do when the tool is not installed.
std::expected<CodexCommand, std::string> codex_command(CodexLauncher launcher, const std::filesystem::path& folder);

}  // namespace oxtaven::testing
