// The app's processes: whether it runs, the forced stop and the relaunch.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "base/path_inside.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "engine/swap/swap.h"
#include "engine/sys.h"
#include "platform/process_list.h"

namespace oxtaven::codex_mac_engine::swap {
namespace fs = std::filesystem;

namespace {

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  return ec ? path : resolved;
}

// Whether `pid` is still one of this user's processes running from inside `contents`.
bool own_inside_contents(pid_t pid, const fs::path& contents) {
  auto exe = platform::user_process_executable(pid);
  return exe && path_lies_inside(fs::path(*exe), contents);
}

enum class Reach { ThisUser, EveryUser };

// The processes to stop, or the error that stops the call before anything is signalled.
EngineResult<std::vector<pid_t>> processes_inside(const fs::path& contents, Reach reach) {
  std::vector<pid_t> found;
  if (reach == Reach::ThisUser) {
    auto listed = platform::list_user_processes();
    if (!listed) return engine_fail(EngineError::io("could not enumerate ChatGPT processes"));
    for (const auto& entry : *listed)
      if (entry.pid > 0 && path_lies_inside(fs::path(entry.executable), contents)) found.push_back(entry.pid);
    return found;
  }
  auto listed = platform::list_processes_inside(contents);
  if (!listed) return engine_fail(EngineError::io("could not enumerate ChatGPT processes"));
  for (const auto& entry : *listed) {
    if (entry.pid <= 0) continue;
    // Another user's app is never ours to stop, not even with the rights to do so: the call
    // fails as the signal would for an ordinary user, before any process is signalled.
    if (entry.owner != ::geteuid())
      return engine_fail(EngineError::io("could not stop ChatGPT process: " + os_error_text(EPERM)));
    found.push_back(entry.pid);
  }
  return found;
}

EngineStatus stop_processes_inside(const fs::path& bundle, const ForceQuitTimings& timings, Reach reach) {
  const fs::path resolved = canonical_or_same(bundle);
  if (!resolved.is_absolute() || resolved.extension() != ".app")
    return engine_fail(EngineError::io("invalid ChatGPT bundle path"));
  const fs::path contents = resolved / "Contents";
  const auto deadline = std::chrono::steady_clock::now() + timings.deadline;

  for (;;) {
    auto found = processes_inside(contents, reach);
    if (!found) return engine_fail(std::move(found.error()));
    if (found->empty()) return {};
    if (std::chrono::steady_clock::now() >= deadline)
      return engine_fail(EngineError::io("ChatGPT processes are still running; no files were changed"));
    for (pid_t pid : *found) {
      // The id may have been reused since the listing: only signal a process still inside.
      if (!own_inside_contents(pid, contents)) continue;
      if (::kill(pid, SIGKILL) != 0 && errno != ESRCH)
        return engine_fail(EngineError::io("could not stop ChatGPT process: " + os_error_text(errno)));
    }
    std::this_thread::sleep_for(timings.pause);
  }
}

}  // namespace

std::string ere_escape(std::string_view text) {
  static constexpr std::string_view kSpecial = "$()*+.?[\\]^{|}";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::optional<std::string> process_path(pid_t pid) {
  auto process = platform::any_process(pid);
  if (!process) return std::nullopt;
  return std::move(process->executable);
}

bool codex_running_at(const fs::path& bundle) {
  std::string text = commands::path_to_string(canonical_or_same(bundle));
  auto executable = sys::read_bundle_executable(text);
  if (!executable) return false;
  std::string pattern = "^" + ere_escape(text + "/Contents/MacOS/" + *executable) + "( |$)";
  process::Command command(tools::path(tools::Tool::Pgrep));
  // Only this user's processes, by the real user id the system keeps for each: another user may
  // name a process after this user's app, or run the same app from a shared folder, and neither
  // is this user's app running.
  command.arg("-U").arg(std::to_string(::geteuid()));
  command.arg("-f").arg(std::move(pattern));
  auto output = process::run(command, {.timeout = tools::deadline(tools::Tool::Pgrep)});
  return output && output->succeeded();
}

// Every user's processes: the bundle is shared by everyone on the machine, and replacing it under
// another user's running app would break that app.
EngineStatus force_quit_codex_at(const fs::path& bundle, const ForceQuitTimings& timings) {
  return stop_processes_inside(bundle, timings, Reach::EveryUser);
}

EngineStatus force_quit_own_codex_at(const fs::path& bundle, const ForceQuitTimings& timings) {
  return stop_processes_inside(bundle, timings, Reach::ThisUser);
}

EngineStatus relaunch(const fs::path& bundle) {
  log::info("relaunching Codex");
  process::Command command(tools::path(tools::Tool::Open));
  command.arg(bundle.string());
  auto child = process::spawn(command, {process::Stdio::Inherit, process::Stdio::Inherit, process::Stdio::Inherit});
  if (!child) return engine_fail(EngineError::io("open Codex: " + child.error()));
  // `open` hands the app to the system and ends; one that hangs must not hold the update (and
  // the quit it refuses meanwhile) for good.
  auto ended = child->wait_for(tools::deadline(tools::Tool::Open));
  if (!ended) return engine_fail(EngineError::io("open Codex: " + ended.error()));
  if (!*ended) {
    (void)child->stop();
    log::warn("Codex relaunch failed error=open Codex timed out");
    return engine_fail(EngineError::io("open Codex timed out"));
  }
  const auto status = *ended;
  if (!status->success()) {
    std::string text = "open Codex exited with " + status->display();
    log::warn("Codex relaunch failed error=" + text);
    return engine_fail(EngineError::io(std::move(text)));
  }
  log::info("Codex relaunch requested");
  return {};
}

}  // namespace oxtaven::codex_mac_engine::swap
