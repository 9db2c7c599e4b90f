#pragma once
// Shared between the update sources; not part of the module's interface.
#include <mutex>

namespace oxtaven::codex_update::detail {

// Held across a swap and its rollback, and by the restore of kept backups, so that the restore
// never mistakes the moment between the two renames of a running swap for a failed one.
std::mutex& swap_mutex();

}  // namespace oxtaven::codex_update::detail
