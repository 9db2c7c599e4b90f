#pragma once
// One per-user folder for the disk-image and update-archive downloads, so that an interrupted
// transfer resumes on the next attempt. An entry is complete when its file exists and partial
// when only its ".part" side file does.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxtaven::download_cache {

// ~/Library/Caches/<app identifier>/downloads, created with its ancestors when missing.
// Errors: "HOME is not set", or "创建下载缓存目录失败: " and the system's error text.
Result<std::filesystem::path> cache_dir();

// A file name that stays inside the folder and is never hidden: characters other than ASCII
// letters, digits, '_', '-' and '.' become '-', leading and trailing '-' and '.' are removed, the
// first 120 characters are kept, and an empty result becomes "download".
std::string file_name_for(std::string_view key);

Result<std::filesystem::path> cached_path(std::string_view key);

// The entry's "<name>.part" side file ("download.part" when the name is missing or not UTF-8).
std::filesystem::path part_path(const std::filesystem::path& entry);

// Size of the complete entry, else of its side file, else 0; only regular files count, and a
// symbolic link is never followed.
std::uint64_t resumable_bytes(const std::filesystem::path& entry);

// Deletes the entry and its side file; failures are ignored.
void discard(const std::filesystem::path& entry);

// Deletes every file in the cache folder whose name starts with `prefix`, except `keep` and its
// side file. Does nothing when the folder cannot be found or listed.
void discard_others(std::string_view prefix, const std::filesystem::path& keep);

}  // namespace oxtaven::download_cache
