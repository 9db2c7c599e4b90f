#pragma once
// The embedded asset table that the build generates from the web build output, and the asset
// server over any such table (tests give it tables of their own).
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_config/assets.h"
#include "base/error.h"

namespace oxtaven::app_config {

// One file: its key ("/" + path in the web build), content type, and where its brotli stream
// (one stream per file, 22-bit window) lies in the table's blob.
struct AssetEntry {
  std::string_view key;
  std::string_view mime_type;
  std::size_t offset;
  std::size_t stored_size;
  std::size_t decoded_size;
};

// The content-security-policy sources for one HTML page's inline scripts.
struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

struct AssetTable {
  std::span<const unsigned char> blob;
  std::span<const AssetEntry> files;  // sorted by key, keys unique
  // "'sha256-<Base64>'" of every JavaScript file of the build, in key order.
  std::span<const std::string_view> script_hashes;
  std::span<const PageScriptHashes> page_hashes;
};

// The table compiled into the program (generated at build time).
const AssetTable& embedded_asset_table();

// The entry with exactly this key, or null.
const AssetEntry* find_asset(const AssetTable& table, std::string_view key);

// The file's bytes. Errors: the entry lies outside the blob, or the stream does not decode to
// exactly its recorded size.
Result<std::string> decode_asset(const AssetTable& table, const AssetEntry& entry);

// The global script hashes followed by the page's own inline-script hashes.
std::vector<std::string_view> script_hashes_for(const AssetTable& table, std::string_view page);

// serve_asset over `table`, amending `stored_policy` for HTML pages.
std::optional<AssetResponse> serve_asset_from(const AssetTable& table, std::string_view stored_policy,
                                              std::string_view request_path);

}  // namespace oxtaven::app_config
