#pragma once
// The helper daemon's reconciliations run in a child process, `oxtaven-locale-sync` beside the
// daemon's own executable. What a run loads (JavaScriptCore for the PAC syntax check, its
// libraries and heap) leaves with the child, so the daemon stays small between runs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oxtaven::locale_helper {

inline constexpr std::string_view kSyncProgramName = "oxtaven-locale-sync";

// The sync program beside the running executable; nothing when that cannot be found.
std::optional<std::filesystem::path> sync_program();

// Runs `program` for one reconciliation with `host` (already checked with valid_host) and the
// switch, and waits for it. Its outcome is not used, as the daemon never uses sync's; a run that
// cannot start is passed over until the next trigger.
void sync_in_child(const std::filesystem::path& program, const std::string& host, bool enabled);

}  // namespace oxtaven::locale_helper
