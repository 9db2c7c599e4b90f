#include "app_config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace oxtaven::app_config {

const AssetEntry* find_asset(const AssetTable& table, std::string_view key) {
  auto it = std::lower_bound(table.files.begin(), table.files.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it != table.files.end() && it->key == key ? &*it : nullptr;
}

Result<std::string> decode_asset(const AssetTable& table, const AssetEntry& entry) {
  const std::string key(entry.key);
  if (entry.offset > table.blob.size() || entry.stored_size > table.blob.size() - entry.offset)
    return fail("embedded asset " + key + " lies outside the asset blob");

  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return fail("cannot create a brotli decoder");

  std::string out(entry.decoded_size, '\0');
  std::size_t avail_in = entry.stored_size;
  const std::uint8_t* next_in = table.blob.data() + entry.offset;
  std::size_t avail_out = out.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
  // The recorded size fills the output buffer. The decoder may ask for more room when the buffer
  // is exactly full and only the stream's end marker is left, so it gets one spare byte: writing
  // into it means the stream is longer than recorded.
  std::uint8_t spare = 0;
  bool on_spare = false;
  for (;;) {
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    if (on_spare && avail_out == 0) return fail("embedded asset " + key + " decodes longer than recorded");
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (!on_spare && avail_out != 0) return fail("embedded asset " + key + " decodes shorter than recorded");
        if (avail_in != 0) return fail("embedded asset " + key + " has bytes after its brotli stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        if (on_spare) return fail("embedded asset " + key + " decodes longer than recorded");
        if (avail_out != 0) return fail("embedded asset " + key + " stalls the brotli decoder");
        on_spare = true;
        next_out = &spare;
        avail_out = 1;
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return fail("embedded asset " + key + " has a truncated brotli stream");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return fail("embedded asset " + key + " does not decode: " +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

std::vector<std::string_view> script_hashes_for(const AssetTable& table, std::string_view page) {
  std::vector<std::string_view> hashes(table.script_hashes.begin(), table.script_hashes.end());
  for (const auto& p : table.page_hashes)
    if (p.page == page) hashes.insert(hashes.end(), p.hashes.begin(), p.hashes.end());
  return hashes;
}

}  // namespace oxtaven::app_config
