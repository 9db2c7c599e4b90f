#pragma once
// Replacing an installed app bundle so that the install path always holds either the old or the
// new complete bundle, and stopping and restarting the app around that replacement.
//
// The swap is two renames on one volume: the old bundle moves to the backup path, then the staged
// bundle moves to the install path. Each failure before the new bundle is in place puts the old
// one back. After a successful swap the old bundle waits at the backup path; the caller deletes it
// or hands it to rollback(). The functions keep no state and take no lock: a caller must not run
// two swaps, or a swap and a rollback, on the same paths at the same time.
//
// Every error is EngineError::Io, apart from an observer's refusal, which passes through as given.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_error.h"

namespace oxtaven::codex_mac_engine::swap {

// The moments of a swap at which the observer is called, in this order.
enum class SwapBoundary {
  BeforeMoveOld,  // nothing moved yet
  AfterMoveOld,   // the old bundle is at the backup path (or there was none)
  OnMoveNew,      // right before the staged bundle moves to the install path
  AfterMoveNew,   // the new bundle is at the install path
};

// Lent for the duration of one swap; a refusal stops the swap (see swap_in_place_with_observer).
using Observer = std::function<EngineStatus(SwapBoundary)>;

// swap_in_place_with_observer with an observer that accepts every boundary.
EngineStatus swap_in_place(const std::filesystem::path& install, const std::filesystem::path& staged,
                           const std::filesystem::path& backup);

// Sequence: refuse a staged bundle on another volume than the install root (the install path's
// parent) when both can be read; delete anything at the backup path; move the old bundle (if any)
// to the backup path; move the staged bundle to the install path.
// Errors: "staged bundle is on a different volume than the install root; stage it on the same
// volume for an atomic swap", "clear stale backup: ...", "move current bundle aside: ...",
// "install new bundle failed (rolled back): ..." (said only when the old bundle is back, or there
// was none), "install new bundle failed; the previous bundle was kept at <backup>: ..." when it
// could not be put back, or the observer's error. A refusal at AfterMoveNew leaves the new bundle
// in place and the old one at the backup path.
EngineStatus swap_in_place_with_observer(const std::filesystem::path& install, const std::filesystem::path& staged,
                                         const std::filesystem::path& backup, const Observer& observer);

// True when both paths can be read (links followed) and lie on one device.
bool same_volume(const std::filesystem::path& a, const std::filesystem::path& b);

// Deletes whatever is at the install path, then moves the backup there.
// Errors: "remove failed new bundle: ...", "rollback: ...".
EngineStatus rollback(const std::filesystem::path& install, const std::filesystem::path& backup);

struct ForceQuitTimings {
  std::chrono::milliseconds deadline{5000};  // from the start of the call
  std::chrono::milliseconds pause{100};      // between passes
};

// Whether a process of this user (its real user id is this program's user) runs whose command
// line starts with the bundle's main executable path (canonical bundle path, "/Contents/MacOS/",
// CFBundleExecutable) followed by a blank or the end. Other users' processes never count.
// Asked of pgrep; false when the executable name cannot be read or pgrep cannot run.
bool codex_running_at(const std::filesystem::path& bundle);

// Sends SIGKILL, and nothing gentler, to every process whose executable lies inside the bundle's
// Contents folder, pass after pass until a pass finds none. Only succeeds after such a pass.
// Every user's processes count: one of another user inside the bundle is never signalled and
// fails the call at once with "could not stop ChatGPT process: " and the permission error, as
// signalling it would for an ordinary user, so no caller replaces a bundle someone still runs.
// Another user's process counts only on what that user cannot forge (list_processes_inside in
// platform/process_list.h), never on the name it gives itself.
// Errors: "invalid ChatGPT bundle path" (not absolute, or the extension is not exactly "app"),
// "could not enumerate ChatGPT processes", "could not stop ChatGPT process: ...", and, once the
// deadline has passed, "ChatGPT processes are still running; no files were changed": a caller
// that receives it must change no file.
EngineStatus force_quit_codex_at(const std::filesystem::path& bundle, const ForceQuitTimings& timings = {});

// The same for this user's processes only, for a caller that leaves the bundle in place and only
// needs this user's app stopped: another user's app running from a shared folder is theirs.
EngineStatus force_quit_own_codex_at(const std::filesystem::path& bundle, const ForceQuitTimings& timings = {});

// Runs `/usr/bin/open <bundle>` with this program's standard streams and waits for it.
// Errors: "open Codex: ..." when it cannot start, "open Codex exited with <status>".
EngineStatus relaunch(const std::filesystem::path& bundle);

// The executable path of a process of any user, as raw bytes, when the system shows it to us;
// nothing otherwise (never the name the process gives itself).
std::optional<std::string> process_path(pid_t pid);

// Puts a backslash before each of $ ( ) * + . ? [ \ ] ^ { | } and copies everything else.
std::string ere_escape(std::string_view text);

}  // namespace oxtaven::codex_mac_engine::swap
