// The table compiled into the program against the web build it came from.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "app_config/asset_table.h"
#include "app_config/assets.h"
#include "app_config/csp.h"

namespace oxtaven::app_config {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> web_build() {
  std::map<std::string, std::string> files;
  const fs::path root = OXTAVEN_UI_DIST;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files["/" + e.path().lexically_relative(root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

TEST(EmbeddedAssets, EveryFileOfTheWebBuildRoundTripsByteForByte) {
  const auto files = web_build();
  ASSERT_TRUE(files.contains("/index.html"));
  const AssetTable& table = embedded_asset_table();
  ASSERT_EQ(table.files.size(), files.size());
  for (const auto& [key, content] : files) {
    const AssetEntry* entry = find_asset(table, key);
    ASSERT_NE(entry, nullptr) << key;
    auto r = serve_asset(key);
    ASSERT_TRUE(r) << key;
    EXPECT_TRUE(r->body == content) << key;
    // One stream per file with a 22-bit window: the stream header's first four bits are 1011.
    ASSERT_GT(entry->stored_size, 0u);
    EXPECT_EQ(table.blob[entry->offset] & 0x0f, 0x0b) << key;
  }
}

TEST(EmbeddedAssets, StartPagePolicyHoldsTheHashesOfTheBuildsScripts) {
  const auto files = web_build();
  std::string hashes;
  int scripts = 0;
  for (const auto& [key, content] : files)
    if (key.ends_with(".js")) {
      hashes += " " + sha256_source(content);
      ++scripts;
    }
  ASSERT_GE(scripts, 1);

  auto r = serve_asset("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mime_type, "text/html");
  EXPECT_EQ(r->body, files.at("/index.html"));
  ASSERT_EQ(r->headers.size(), 1u);
  EXPECT_EQ(r->headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(r->headers[0].second, stored_policy() + "; script-src 'self'" + hashes);
  // The start page loads its script by URL: no inline script of its own.
  EXPECT_EQ(r->body.find("<script>"), std::string::npos);
}

TEST(EmbeddedAssets, UnknownPathsAnswerTheStartPageAndScriptsTheirType) {
  auto start = serve_asset("/index.html");
  auto unknown = serve_asset("/payments/not-a-picture.png");
  ASSERT_TRUE(start && unknown);
  EXPECT_EQ(unknown->body, start->body);
  EXPECT_EQ(unknown->mime_type, "text/html");

  for (const auto& [key, content] : web_build()) {
    auto r = serve_asset(key);
    ASSERT_TRUE(r) << key;
    if (key.ends_with(".js")) {
      EXPECT_EQ(r->mime_type, "text/javascript") << key;
    } else if (key.ends_with(".css")) {
      EXPECT_EQ(r->mime_type, "text/css") << key;
    }
  }
}

}  // namespace
}  // namespace oxtaven::app_config
