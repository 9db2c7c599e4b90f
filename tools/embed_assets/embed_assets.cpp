// oxtaven_embed_assets <web-build-folder> <out.cpp> <out.bin>
//
// Reads every file of the web build, compresses each one as its own brotli stream (quality 11,
// 22-bit window) and writes:
//   out.bin  the streams, one after another;
//   out.cpp  the asset table: key ("/" + path in the build), content type, offset and sizes of each
//            stream, the content-security-policy hash of every JavaScript file, and for every HTML
//            page the hashes of its inline scripts. It pulls out.bin into the program with .incbin.
// Files are rewritten only when their content changes, so an unchanged UI build recompiles nothing.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "html_scripts.h"

namespace fs = std::filesystem;
using oxtaven::tools::inline_scripts;

namespace {

constexpr int kQuality = 11;
constexpr int kWindowBits = 22;

struct Asset {
  std::string key;
  std::string mime;
  std::size_t offset = 0;
  std::size_t stored_size = 0;
  std::size_t decoded_size = 0;
  std::vector<std::string> inline_hashes;  // HTML pages only
};

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "oxtaven_embed_assets: %s\n", message.c_str());
  std::exit(1);
}

std::string extension_of(std::string_view key) {
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(key.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string mime_for(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},        {"htm", "text/html"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},           {"json", "application/json"},
      {"map", "application/json"},  {"webmanifest", "application/manifest+json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},          {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},          {"webp", "image/webp"},
      {"avif", "image/avif"},       {"ico", "image/x-icon"},       {"woff2", "font/woff2"},
      {"woff", "font/woff"},        {"ttf", "font/ttf"},           {"otf", "font/otf"},
      {"txt", "text/plain"},        {"wasm", "application/wasm"},  {"xml", "application/xml"},
  };
  std::string ext = extension_of(key);
  for (auto [e, type] : kTypes)
    if (e == ext) return std::string(type);
  return "application/octet-stream";
}

BrotliEncoderMode mode_for(std::string_view mime) {
  if (mime.starts_with("font/")) return BROTLI_MODE_FONT;
  if (mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml") return BROTLI_MODE_TEXT;
  return BROTLI_MODE_GENERIC;
}

std::string compress(const std::string& data, BrotliEncoderMode mode) {
  std::size_t capacity = BrotliEncoderMaxCompressedSize(data.size());
  if (capacity == 0) capacity = data.size() + 1024;
  std::string out(capacity, '\0');
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(kQuality, kWindowBits, mode, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                             &out_size, reinterpret_cast<std::uint8_t*>(out.data())))
    die("brotli compression failed");
  out.resize(out_size);
  return out;
}

// "'sha256-" + standard Base64 (padded) of the SHA-256 of the exact bytes + "'".
std::string csp_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec) && fs::file_size(path, ec) == content.size() && read_file(path) == content) return;
  fs::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) die("cannot write " + tmp.string());
  }
  fs::rename(tmp, path, ec);
  if (ec) die("cannot replace " + path.string() + ": " + ec.message());
}

// A C++ string literal for any bytes: printable ASCII as is, everything else as octal escapes
// (always three digits, so a following digit cannot extend an escape).
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  return out + "\"";
}

std::vector<std::pair<std::string, fs::path>> list_files(const fs::path& root) {
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory()) continue;
    if (!it->is_regular_file()) die("not a regular file: " + it->path().string());
    files.emplace_back("/" + it->path().lexically_relative(root).generic_string(), it->path());
  }
  if (ec) die("cannot list " + root.string() + ": " + ec.message());
  std::sort(files.begin(), files.end());  // the table is searched by key
  return files;
}

std::string source_text(const std::vector<Asset>& assets, const std::vector<std::string>& script_hashes,
                        const fs::path& blob_path, std::size_t blob_size, std::string_view blob_hash) {
  std::string incbin = fs::absolute(blob_path).string();
  if (incbin.find_first_of("\"\\\n") != std::string::npos) die("unusable path for .incbin: " + incbin);

  std::ostringstream s;
  s << "// Generated by oxtaven_embed_assets from the web build. Do not edit.\n"
    << "// Blob SHA-256 " << blob_hash << "\n"
    << "#include <array>\n\n#include \"app_config/asset_table.h\"\n\n"
    << "__asm__(\n"
    << "    \".section .rodata.oxtaven_assets,\\\"a\\\",@progbits\\n\"\n"
    << "    \".balign 16\\n\"\n"
    << "    \".globl oxtaven_embedded_assets_blob\\n\"\n"
    << "    \".hidden oxtaven_embedded_assets_blob\\n\"\n"
    << "    \"oxtaven_embedded_assets_blob:\\n\"\n"
    << "    \".incbin \\\"" << incbin << "\\\"\\n\"\n"
    << "    \".byte 0\\n\"\n"
    << "    \".previous\\n\");\n\n"
    << "extern \"C\" const unsigned char oxtaven_embedded_assets_blob[];\n\n"
    << "namespace oxtaven::app_config {\nnamespace {\n\n"
    << "constexpr std::size_t kBlobSize = " << blob_size << ";\n\n";

  std::vector<std::string> page_lists;
  for (std::size_t i = 0; i < assets.size(); ++i) {
    if (!assets[i].mime.starts_with("text/html")) continue;
    std::string name = "kPage" + std::to_string(i) + "Hashes";
    s << "constexpr std::array<std::string_view, " << assets[i].inline_hashes.size() << "> " << name << "{{";
    for (const auto& h : assets[i].inline_hashes) s << literal(h) << ", ";
    s << "}};\n";
    page_lists.push_back("{" + literal(assets[i].key) + ", " + name + "}");
  }

  s << "\nconstexpr std::array<AssetEntry, " << assets.size() << "> kFiles{{\n";
  for (const auto& a : assets)
    s << "    {" << literal(a.key) << ", " << literal(a.mime) << ", " << a.offset << ", " << a.stored_size << ", "
      << a.decoded_size << "},\n";
  s << "}};\n\nconstexpr std::array<std::string_view, " << script_hashes.size() << "> kScriptHashes{{\n";
  for (const auto& h : script_hashes) s << "    " << literal(h) << ",\n";
  s << "}};\n\nconstexpr std::array<PageScriptHashes, " << page_lists.size() << "> kPageHashes{{\n";
  for (const auto& p : page_lists) s << "    " << p << ",\n";
  s << "}};\n\n}  // namespace\n\n"
    << "const AssetTable& embedded_asset_table() {\n"
    << "  static const AssetTable table{{oxtaven_embedded_assets_blob, kBlobSize}, kFiles, kScriptHashes, kPageHashes};\n"
    << "  return table;\n}\n\n}  // namespace oxtaven::app_config\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) die("usage: oxtaven_embed_assets <web-build-folder> <out.cpp> <out.bin>");
  const fs::path root = argv[1];
  const fs::path out_cpp = argv[2];
  const fs::path out_bin = argv[3];
  if (!fs::is_directory(root)) die("no web build at " + root.string());

  std::vector<Asset> assets;
  std::vector<std::string> script_hashes;
  std::string blob;
  for (const auto& [key, path] : list_files(root)) {
    std::string data = read_file(path);
    Asset asset{key, mime_for(key)};
    if (asset.mime == "text/javascript") script_hashes.push_back(csp_hash(data));
    if (asset.mime == "text/html")
      for (std::string_view script : inline_scripts(data)) asset.inline_hashes.push_back(csp_hash(script));
    std::string stream = compress(data, mode_for(asset.mime));
    asset.offset = blob.size();
    asset.stored_size = stream.size();
    asset.decoded_size = data.size();
    blob += stream;
    assets.push_back(std::move(asset));
  }
  if (std::none_of(assets.begin(), assets.end(), [](const Asset& a) { return a.key == "/index.html"; }))
    die("the web build has no /index.html");

  std::string blob_hash = csp_hash(blob);
  write_if_changed(out_bin, blob);
  write_if_changed(out_cpp, source_text(assets, script_hashes, out_bin, blob.size(), blob_hash));
  return 0;
}
