#pragma once
// The checks shared by what removes or moves the folders a crashed install or update left: whose
// folder it is, and whether a running program still works inside it.
#include <filesystem>
#include <optional>
#include <vector>

namespace oxtaven::codex_update {

// A real folder (never a link someone planted) that this user owns.
bool own_real_folder(const std::filesystem::path& folder);

// For each path, whether a running process has a file open, its working folder or its executable
// inside it (an orphaned copy tool may still be writing there, or the app may run from there).
// Nothing when the process table cannot be read: then nothing may be touched.
std::optional<std::vector<bool>> paths_in_use(const std::vector<std::filesystem::path>& paths);

}  // namespace oxtaven::codex_update
