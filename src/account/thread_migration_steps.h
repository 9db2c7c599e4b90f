#pragma once
// Small file steps shared by the migration and its roll back.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxtaven::thread_provider {

// Opens an existing file read-write, flushes it to disk and closes it.
Status flush_file(const std::filesystem::path& path);

// Writes `content` over `path` through the private writer, flushes the file again and then its
// folder. Errors: the writer's or the system's text; "会话路径无效" for a path without a folder.
Status write_durably(const std::filesystem::path& path, std::string_view content);

// `content` (a whole rollout file) with its first line rewritten for `to`; the rest of the
// buffer is reused in place rather than copied.
Result<std::string> with_replaced_header(std::string content, std::string_view from, std::string_view to);

// Whether the thread journal exists (can be examined).
bool journal_present(const std::filesystem::path& journal);

}  // namespace oxtaven::thread_provider
