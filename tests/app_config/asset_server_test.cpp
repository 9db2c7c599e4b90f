#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <set>

#include "app_config/asset_table.h"
#include "app_config/csp.h"
#include "app_config/table_builder.h"

namespace oxtaven::app_config {
namespace {

using testing::TableBuilder;

constexpr std::string_view kPolicy = "default-src 'self'; style-src 'self' 'unsafe-inline'";

const std::string kIndex = "<!doctype html><div id=\"root\"></div>";

std::string header(const AssetResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "<absent>";
}

TEST(AssetServer, LookupAndFallbacks) {
  TableBuilder builder;
  builder.file("/index.html", "text/html", kIndex)
      .file("/about.html", "text/html", "about page")
      .file("/docs/index.html", "text/html", "docs page")
      .file("/assets/app-1a2b.js", "text/javascript", "console.log(1)")
      .file("/assets/a b.css", "text/css", "body{}")
      .file("/pictures/qr.jpg", "image/jpeg", std::string("\xff\xd8\xff\xe0\0\x10", 6));
  const AssetTable& table = builder.build();

  struct Case {
    std::string_view request;
    std::string_view body;
    std::string_view mime;
  };
  const Case cases[] = {
      {"/", kIndex, "text/html"},
      {"", kIndex, "text/html"},
      {"//", kIndex, "text/html"},
      {"/index.html", kIndex, "text/html"},
      {"/about", "about page", "text/html"},                  // + ".html"
      {"/about.html", "about page", "text/html"},
      {"/docs", "docs page", "text/html"},                    // + "/index.html"
      {"/docs/", "docs page", "text/html"},
      {"/assets/app-1a2b.js?v=2#top", "console.log(1)", "text/javascript"},
      {"/assets/app-1a2b.js#frag?x", "console.log(1)", "text/javascript"},
      {"/assets/a%20b.css", "body{}", "text/css"},
      {"/assets/a%2520b.css", kIndex, "text/html"},           // decoded once: "a%20b.css" is no file
      {"/pictures/qr.jpg", std::string_view("\xff\xd8\xff\xe0\0\x10", 6), "image/jpeg"},
      {"/missing.png", kIndex, "text/html"},                  // never an error: the start page
      {"/assets/", kIndex, "text/html"},
      {"/ABOUT", kIndex, "text/html"},                        // keys compare exactly
      {"/%zz", kIndex, "text/html"},
  };
  for (const auto& c : cases) {
    auto r = serve_asset_from(table, kPolicy, c.request);
    ASSERT_TRUE(r) << c.request;
    EXPECT_EQ(r->status, 200) << c.request;
    EXPECT_EQ(r->body, c.body) << c.request;
    EXPECT_EQ(r->mime_type, c.mime) << c.request;
    bool html = c.mime == "text/html";
    EXPECT_EQ(header(*r, "Content-Security-Policy") != "<absent>", html) << c.request;
    EXPECT_EQ(r->headers.size(), html ? 1u : 0u) << c.request;
  }
}

TEST(AssetServer, HtmlPolicyHoldsGlobalAndPageScriptHashes) {
  TableBuilder builder;
  builder.file("/index.html", "text/html", kIndex)
      .file("/other.html", "text/html", "<script>go()</script>")
      .script_hash("'sha256-AAAA'")
      .script_hash("'sha256-BBBB'")
      .page_hash("/other.html", "'sha256-PAGE'");
  const AssetTable& table = builder.build();

  auto index = serve_asset_from(table, kPolicy, "/");
  ASSERT_TRUE(index);
  EXPECT_EQ(header(*index, "Content-Security-Policy"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'");
  auto other = serve_asset_from(table, kPolicy, "/other");
  ASSERT_TRUE(other);
  EXPECT_EQ(header(*other, "Content-Security-Policy"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB' "
            "'sha256-PAGE'");
}

TEST(AssetServer, PageWithoutScriptsKeepsThePolicyAsStored) {
  TableBuilder builder;
  builder.file("/index.html", "text/html", kIndex);
  auto r = serve_asset_from(builder.build(), kPolicy, "/");
  ASSERT_TRUE(r);
  EXPECT_EQ(header(*r, "Content-Security-Policy"), kPolicy);
}

TEST(AssetServer, NoncePlaceholdersGetFreshNoncesInPageAndPolicy) {
  TableBuilder builder;
  builder.file("/index.html", "text/html",
               "<script nonce=\"__OXTAVEN_SCRIPT_NONCE__\">a()</script>"
               "<script nonce=\"__OXTAVEN_SCRIPT_NONCE__\">b()</script>"
               "<style nonce=\"__OXTAVEN_STYLE_NONCE__\">p{}</style>");
  const AssetTable& table = builder.build();

  std::set<std::string> seen;
  for (int round = 0; round < 2; ++round) {
    auto r = serve_asset_from(table, kPolicy, "/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body.find("NONCE__"), std::string::npos);
    std::regex nonce_attr("nonce=\"([0-9a-f]{32})\"");
    std::vector<std::string> nonces;
    for (std::sregex_iterator it(r->body.begin(), r->body.end(), nonce_attr), end; it != end; ++it)
      nonces.push_back((*it)[1]);
    ASSERT_EQ(nonces.size(), 3u);
    EXPECT_EQ(header(*r, "Content-Security-Policy"),
              "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-" + nonces[2] +
                  "'; script-src 'self' 'nonce-" + nonces[0] + "' 'nonce-" + nonces[1] + "'");
    seen.insert(nonces.begin(), nonces.end());
  }
  EXPECT_EQ(seen.size(), 6u);  // every placeholder of every answer gets its own value
}

TEST(AssetServer, RoundTripsEmptyIncompressibleAndLargerThanWindowFiles) {
  std::mt19937 rng(7);
  std::string noise(200 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  // Longer than the 4 MiB window, with repeats that lie further back than the window reaches.
  std::string big;
  while (big.size() < 9 * 1024 * 1024) big += noise.substr(0, 64 * 1024) + std::to_string(big.size());

  TableBuilder builder;
  builder.file("/index.html", "text/html", kIndex)
      .file("/empty.txt", "text/plain", "")
      .file("/noise.bin", "application/octet-stream", noise)
      .file("/big.bin", "application/octet-stream", big);
  const AssetTable& table = builder.build();
  for (auto [path, content] : {std::pair<std::string_view, const std::string*>{"/empty.txt", nullptr},
                               {"/noise.bin", &noise},
                               {"/big.bin", &big}}) {
    auto r = serve_asset_from(table, kPolicy, path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->body, content ? *content : "") << path;
  }
  // Data that does not compress is stored in uncompressed meta-blocks: a few bytes larger.
  const AssetEntry* n = find_asset(table, "/noise.bin");
  EXPECT_GE(n->stored_size, noise.size());
  EXPECT_LT(n->stored_size, noise.size() + 64);
}

TEST(AssetServer, CorruptStreamsAreRefusedNotServed) {
  TableBuilder builder;
  builder.file("/index.html", "text/html", kIndex).file("/a.js", "text/javascript", std::string(5000, 'x'));
  const AssetTable& table = builder.build();
  const AssetEntry good = *find_asset(table, "/a.js");

  struct Case {
    std::string_view name;
    AssetEntry entry;
  };
  const Case cases[] = {
      {"truncated", {good.key, good.mime_type, good.offset, good.stored_size - 1, good.decoded_size}},
      {"longer than recorded", {good.key, good.mime_type, good.offset, good.stored_size, good.decoded_size - 1}},
      {"shorter than recorded", {good.key, good.mime_type, good.offset, good.stored_size, good.decoded_size + 1}},
      {"outside the blob", {good.key, good.mime_type, good.offset + 1, good.stored_size, good.decoded_size}},
      {"offset past the end", {good.key, good.mime_type, table.blob.size() + 1, 0, 0}},
      {"not a brotli stream", {good.key, good.mime_type, good.offset + 1, good.stored_size - 1, good.decoded_size}},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_asset(table, c.entry)) << c.name;
  EXPECT_EQ(*decode_asset(table, good), std::string(5000, 'x'));

  // Through the server: a file that does not decode gives no answer at all.
  builder.entries()[0] = cases[0].entry;  // "/a.js" sorts first
  EXPECT_FALSE(serve_asset_from(table, kPolicy, "/a.js"));
}

TEST(AssetServer, NoStartPageMeansNoAnswerForUnknownPaths) {
  TableBuilder builder;
  builder.file("/a.js", "text/javascript", "x");
  const AssetTable& table = builder.build();
  EXPECT_TRUE(serve_asset_from(table, kPolicy, "/a.js"));
  EXPECT_FALSE(serve_asset_from(table, kPolicy, "/"));
  EXPECT_FALSE(serve_asset_from(table, kPolicy, "/missing"));
}

}  // namespace
}  // namespace oxtaven::app_config
