#pragma once
// Shared between the download sources; not part of the library's interface.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "engine/engine_error.h"

namespace oxtaven::codex_mac_engine::download::detail {

// The size of the regular file at `path`, never following a final symbolic link; 0 when it is
// missing, cannot be read, or is not a regular file.
std::uint64_t size_or_zero(const std::filesystem::path& path);

// Removes whatever lies at `path` unless it is a regular file (a symbolic link is removed, never
// followed; a folder is removed with its content). Failures are ignored: the download then fails
// on its own and says why.
void remove_unless_regular(const std::filesystem::path& path);

// The error of a run whose file passed `max_bytes`: the same text as curl's own refusal, so it
// is handled like one.
EngineError over_size_limit(std::string_view url);

}  // namespace oxtaven::codex_mac_engine::download::detail
