#pragma once
// The PAC cache and the state files of the proxy runtime, all in the application identifier
// folder: "locale-<digest>.pac" (wrapped) and "original-<digest>.pac" (the user's script it was
// made from), named by the wrapper digest.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxtaven::macos_proxy_runtime {

std::string locale_file_name(std::string_view wrapper_digest);
std::string original_file_name(std::string_view wrapper_digest);

// Writes `bytes` to `target` so that a reader sees the old or the new file whole: the sibling
// with the extension "tmp" is created with mode 0600 (or truncated), written, fully synced and
// renamed over `target`. Writers of one target must hold the reconciliation lock. Errors: the
// system's text of the failed step; `target` keeps its old content.
Status atomic_write(const std::filesystem::path& target, std::string_view bytes);

// Deletes the cache pairs that nothing needs: every "locale-" + 64 hex digits + ".pac" regular
// file whose digest is neither in `referenced` nor among the `keep` newest (modification time,
// then the greater digest), together with its "original-" twin. Other files, leftover temporary
// files and anything unreadable are left alone. Never fails.
void prune_cache(const std::filesystem::path& folder, const std::set<std::string>& referenced, std::size_t keep);

}  // namespace oxtaven::macos_proxy_runtime
