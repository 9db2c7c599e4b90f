#include "support/codex_cli.h"

#include <sys/utsname.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

namespace oxtaven::testing {
namespace fs = std::filesystem;

namespace {

struct Platform {
  std::string_view package;  // npm's package of the binary, under @openai/
  std::string_view target;   // the folder under the package's vendor/
};

// The processors npm's launcher knows on Linux, as it names them.
std::optional<Platform> this_platform() {
  utsname name{};
  if (::uname(&name) != 0) return std::nullopt;
  const std::string_view machine = name.machine;
  if (machine == "x86_64" || machine == "amd64") return Platform{"codex-linux-x64", "x86_64-unknown-linux-musl"};
  if (machine == "aarch64" || machine == "arm64") return Platform{"codex-linux-arm64", "aarch64-unknown-linux-musl"};
  return std::nullopt;
}

std::string machine_name() {
  utsname name{};
  return ::uname(&name) == 0 ? name.machine : "unknown";
}

// Whether the `node` that npm's "#!/usr/bin/env node" finds has process.execve. Asked once.
bool node_replaces_itself() {
  static const bool replaces = [] {
    const int status =
        std::system("node -e \"process.exit(typeof process.execve === 'function' ? 0 : 3)\" >/dev/null 2>&1");
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return replaces;
}

std::expected<fs::path, std::string> installed(const fs::path& path) {
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path;
  return std::unexpected("the Codex CLI is missing (run scripts/setup): " + path.string());
}

// npm's launcher as a Node without process.execve runs it, whatever Node this is: Codex runs as
// the launcher's child.
std::expected<fs::path, std::string> write_spawning_launcher(const fs::path& folder) {
  const fs::path script = codex_cli_modules() / "@openai" / "codex" / "bin" / "codex.js";
  if (auto found = installed(script); !found) return std::unexpected(found.error());
  const fs::path file = folder / "codex-spawning-launcher.cjs";
  std::error_code ec;
  fs::create_directories(folder, ec);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "#!/usr/bin/env node\n"
           "delete process.execve;\n"
           "import(require(\"node:url\").pathToFileURL("
        << nlohmann::json(script.string()).dump() << ").href);\n";
    if (!out) return std::unexpected("cannot write " + file.string());
  }
  fs::permissions(file, fs::perms::owner_all, ec);
  if (ec) return std::unexpected("cannot make " + file.string() + " executable: " + ec.message());
  return file;
}

}  // namespace

std::string_view launcher_name(CodexLauncher launcher) {
  return launcher == CodexLauncher::Spawning ? "SpawningLauncher" : "ReplacedLauncher";
}

fs::path codex_cli_modules() {
  if (const char* chosen = std::getenv("OXTAVEN_CODEX_CLI_MODULES"); chosen != nullptr && *chosen != '\0') return chosen;
  return OXTAVEN_SUPPORT_CODEX_CLI_MODULES;
}

std::expected<fs::path, std::string> codex_native_binary() {
  const auto platform = this_platform();
  if (!platform) return std::unexpected("npm's Codex CLI has no build for this processor (" + machine_name() + ")");
  const fs::path modules = codex_cli_modules();
  const fs::path bin = fs::path("vendor") / platform->target / "bin" / "codex";
  // Where the launcher looks: the package of this processor, else (older releases) its own.
  const fs::path own = modules / "@openai" / platform->package / bin;
  std::error_code ec;
  if (fs::is_regular_file(own, ec)) return own;
  if (auto bundled = installed(modules / "@openai" / "codex" / bin)) return *bundled;
  return std::unexpected("the Codex CLI's binary for " + machine_name() + " is missing (run scripts/setup): " +
                         own.string());
}

std::expected<CodexCommand, std::string> codex_command(CodexLauncher launcher, const fs::path& folder) {
  // Both shapes end in the binary: without it, neither runs.
  auto binary = codex_native_binary();
  if (!binary) return std::unexpected(binary.error());
  const fs::path npm_launcher = codex_cli_modules() / ".bin" / "codex";
  if (auto found = installed(npm_launcher); !found) return std::unexpected(found.error());
  const bool replaces = node_replaces_itself();
  if (launcher == CodexLauncher::Replaced) {
    if (replaces) return CodexCommand{launcher, npm_launcher, "npm's launcher, which this Node replaces with Codex"};
    return CodexCommand{launcher, *binary, "Codex's own binary, as a Node with process.execve leaves it"};
  }
  if (!replaces) return CodexCommand{launcher, npm_launcher, "npm's launcher, which this Node runs Codex under"};
  auto spawning = write_spawning_launcher(folder);
  if (!spawning) return std::unexpected(spawning.error());
  return CodexCommand{launcher, *spawning, "npm's launcher with process.execve hidden, as an older Node runs it"};
}

}  // namespace oxtaven::testing
