#pragma once
// The helper daemon's reconciliation program, `oxtaven-locale-sync`, which the install places
// beside the daemon. Both programs ask whether it can run: the daemon before it answers anything,
// the window when the daemon it registered stays silent, so that a broken install is told apart
// from a daemon that is merely slow to start.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxtaven::macos_proxy_runtime {

inline constexpr std::string_view kSyncProgramName = "oxtaven-locale-sync";
// How every text about the sync program not starting begins.
inline constexpr std::string_view kSyncCannotStart = "中文网络同步程序无法启动：";
// The program's start-up answer comes before it does anything.
inline constexpr std::chrono::seconds kLongestSyncCheck{30};

// The sync program beside `executable` (the daemon's own path, or the helper's).
std::filesystem::path sync_program_beside(const std::filesystem::path& executable);

// How the sync program stands, as far as a quick run can tell.
enum class SyncProgramCheck {
  Runs,         // it started, loaded and answered as expected
  Missing,      // nothing runnable at its path
  Broken,       // it is there but could not start, load or answer as expected
  Unanswered,   // it did not answer within the time allowed: nothing is known
};

struct SyncProgramVerdict {
  SyncProgramCheck check = SyncProgramCheck::Runs;
  // Unless it runs: kSyncCannotStart followed by the system's text or how it ended.
  std::string text;
};

// Runs `program` (nothing: it could not be located) without arguments: it must end with its
// status for arguments not of its form, which it reaches only once it has loaded.
SyncProgramVerdict check_sync_program(const std::optional<std::filesystem::path>& program,
                                      std::chrono::milliseconds limit = kLongestSyncCheck);

}  // namespace oxtaven::macos_proxy_runtime
