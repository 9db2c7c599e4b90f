#pragma once
// The helper daemon's reconciliations run in a child process, `oxtaven-locale-sync` beside the
// daemon's own executable. What a run loads (JavaScriptCore for the PAC syntax check, its
// libraries and heap) leaves with the child, so the daemon stays small between runs.
//
// A daemon that cannot run that program cannot keep any service in step, so it must never pass
// for a working one: it refuses to start without it, and ends when it can no longer start it. A
// run that fails or crashes is recorded in the status file, where a run's outcome is read.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "locale_proxy/sync_program.h"

namespace oxtaven::locale_helper {

using macos_proxy_runtime::kSyncCannotStart;
using macos_proxy_runtime::kSyncProgramName;

// The sync program beside the running executable; nothing when that cannot be found.
std::optional<std::filesystem::path> sync_program();

// Whether `program` (nothing: not found) starts and answers (see macos_proxy_runtime's
// check_sync_program). Errors: kSyncCannotStart and the system's text or how it ended.
Status check_sync_program(const std::optional<std::filesystem::path>& program);

// How one run in the child went.
struct SyncRun {
  enum class Outcome { Succeeded, Failed, NotStarted };
  Outcome outcome = Outcome::Succeeded;
  // Why, when it did not succeed: the program's own line, how it ended, or why it could not start.
  std::string text;
};

// Runs `program` for one reconciliation with `host` (already checked with valid_host) and the
// switch, and waits for it (a run that hangs is ended after a few minutes).
SyncRun sync_in_child(const std::filesystem::path& program, const std::string& host, bool enabled);

// Writes {"failed":"<text>"} to the status file in `folder`, under the lock every reconciliation
// holds, so that it never lands between the files of another program's run. A failure to write
// it is passed over.
void record_failed_sync(const std::filesystem::path& folder, std::string_view text);

}  // namespace oxtaven::locale_helper
