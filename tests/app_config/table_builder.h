#pragma once
// Builds small asset tables the way the build does (one brotli stream per file, quality 11,
// 22-bit window), so the asset server can be tested on files chosen to show each rule.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app_config/asset_table.h"

namespace oxtaven::app_config::testing {

inline std::string brotli_compress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  bool ok = BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, data.size(),
                                  reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                  reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(ok ? size : 0);
  return out;
}

class TableBuilder {
 public:
  TableBuilder& file(std::string key, std::string mime, std::string content) {
    files_.push_back({std::move(key), std::move(mime), std::move(content)});
    return *this;
  }
  TableBuilder& script_hash(std::string hash) {
    script_hashes_.push_back(std::move(hash));
    return *this;
  }
  TableBuilder& page_hash(std::string page, std::string hash) {
    pages_.push_back({std::move(page), std::move(hash)});
    return *this;
  }

  // The table points into this builder: keep the builder alive while the table is used.
  const AssetTable& build() {
    std::sort(files_.begin(), files_.end(), [](const File& a, const File& b) { return a.key < b.key; });
    for (const auto& f : files_) {
      std::string stream = brotli_compress(f.content);
      entries_.push_back({f.key, f.mime, blob_.size(), stream.size(), f.content.size()});
      blob_.insert(blob_.end(), stream.begin(), stream.end());
    }
    for (const auto& h : script_hashes_) hash_views_.push_back(h);
    for (const auto& [page, hash] : pages_) page_hash_views_.push_back(hash);
    for (std::size_t i = 0; i < pages_.size(); ++i)
      page_entries_.push_back({pages_[i].first, {&page_hash_views_[i], 1}});
    table_ = AssetTable{blob_, entries_, hash_views_, page_entries_};
    return table_;
  }

  std::vector<AssetEntry>& entries() { return entries_; }

 private:
  struct File {
    std::string key, mime, content;
  };
  std::deque<File> files_;
  std::vector<std::string> script_hashes_;
  std::vector<std::pair<std::string, std::string>> pages_;
  std::vector<unsigned char> blob_;
  std::vector<AssetEntry> entries_;
  std::vector<std::string_view> hash_views_;
  std::deque<std::string_view> page_hash_views_;
  std::vector<PageScriptHashes> page_entries_;
  AssetTable table_;
};

}  // namespace oxtaven::app_config::testing
