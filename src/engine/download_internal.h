#pragma once
// Shared between the download sources; not part of the library's interface.
#include <cstdint>
#include <filesystem>

namespace oxtaven::codex_mac_engine::download::detail {

// The file's size, 0 when it cannot be read.
std::uint64_t size_or_zero(const std::filesystem::path& path);

}  // namespace oxtaven::codex_mac_engine::download::detail
