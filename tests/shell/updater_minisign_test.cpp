#include <gtest/gtest.h>

#include "shell/updater/feed.h"
#include "shell/updater/minisign.h"
#include "support/temp_dir.h"
#include "updater_test_support.h"

namespace oxtaven::shell::updater {
namespace {

using testing::bytes_of;
using testing::MinisignPair;

std::string replace_line(const std::string& text, int index, const std::string& line) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  lines.at(index) = line;
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

class MinisignTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  MinisignPair pair = MinisignPair::make(dir / "a");
  std::string content = "the archive bytes\n";
  std::filesystem::path file = dir / "Oxtaven.tar.gz";
  void SetUp() override { testing::write_text(file, content); }
};

TEST_F(MinisignTest, AcceptsBothSignatureFormsAndReturnsTheTrustedComment) {
  for (bool legacy : {false, true}) {
    auto sig = pair.sign(file, "file:Oxtaven.tar.gz version:0.1.25", legacy);
    auto parsed = parse_signature(sig);
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(parsed->prehashed, !legacy);
    auto comment = verify(pair.key, sig, bytes_of(content));
    ASSERT_TRUE(comment.has_value()) << comment.error();
    EXPECT_EQ(*comment, "file:Oxtaven.tar.gz version:0.1.25");
  }
}

TEST_F(MinisignTest, RefusesEveryAlteredPart) {
  MinisignPair other = MinisignPair::make(dir / "b");
  for (bool legacy : {false, true}) {
    const auto sig = pair.sign(file, "file:Oxtaven.tar.gz version:0.1.25", legacy);
    // Another key's signature: refused on the key id before any curve arithmetic.
    auto wrong_key = verify(pair.key, other.sign(file, "file:Oxtaven.tar.gz version:0.1.25", legacy), bytes_of(content));
    ASSERT_FALSE(wrong_key.has_value());
    EXPECT_EQ(wrong_key.error(), "签名所用的密钥与内置公钥不符");
    // Same key id, other key material: the signature itself fails.
    MinisignKey forged = other.key;
    forged.key_id = pair.key.key_id;
    EXPECT_FALSE(verify(forged, sig, bytes_of(content)).has_value());

    auto tampered = verify(pair.key, sig, bytes_of(content + "x"));
    ASSERT_FALSE(tampered.has_value());
    EXPECT_EQ(tampered.error(), "更新文件的签名校验失败");

    auto comment = verify(pair.key, replace_line(sig, 2, "trusted comment: file:Oxtaven.tar.gz version:9.9.9"),
                          bytes_of(content));
    ASSERT_FALSE(comment.has_value());
    EXPECT_EQ(comment.error(), "签名的 trusted comment 校验失败");
  }
}

TEST_F(MinisignTest, RefusesMalformedSignatureFiles) {
  const auto sig = pair.sign(file, "c");
  const std::string cases[] = {
      "",
      replace_line(sig, 0, "comment: x"),
      replace_line(sig, 1, "not base64!"),
      replace_line(sig, 1, base64_encode(std::string("Xd") + std::string(72, 'a'))),
      replace_line(sig, 2, "comment: c"),
      replace_line(sig, 3, base64_encode(std::string(63, 'a'))),
      sig + "extra line\n",
      std::string(9000, 'a'),
  };
  for (const auto& text : cases) EXPECT_FALSE(verify(pair.key, text, bytes_of(content)).has_value()) << text;
}

TEST(TrustedComment, NamesFileAndVersionAsWholeFields) {
  struct Case {
    std::string_view comment;
    bool ok;
  };
  const Case cases[] = {
      {"file:Oxtaven.tar.gz version:0.1.25", true},
      {"timestamp:1\tfile:Oxtaven.tar.gz\tversion:0.1.25\thashed", true},
      {"file:Oxtaven.tar.gz", false},
      {"version:0.1.25", false},
      {"file:Oxtaven.tar.gz version:0.1.24", false},
      {"file:Oxtaven.tar.gz.old version:0.1.25", false},
      {"file:Oxtaven.tar.gz version:0.1.250", false},
  };
  for (auto [comment, ok] : cases) EXPECT_EQ(trusted_comment_names(comment, "Oxtaven.tar.gz", "0.1.25"), ok) << comment;
}

TEST(UpdateFeed, FillsTheEndpointTemplate) {
  EXPECT_EQ(fill_endpoint("https://gw.example/api/app-updates/{{target}}/{{arch}}/{{current_version}}", "darwin",
                          "x86_64", "0.1.24"),
            "https://gw.example/api/app-updates/darwin/x86_64/0.1.24");
}

TEST(UpdateFeed, ReadsTheFeedStrictly) {
  const std::string sig = base64_encode(std::string("sig"));
  auto ok = parse_feed(R"({"version":"v0.1.25","notes":"n","pub_date":"2026-01-01","url":"https://h/a.tar.gz","signature":")" +
                       sig + R"("})");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->version, "0.1.25");
  EXPECT_EQ(ok->signature, "sig");
  EXPECT_EQ(url_file_name(ok->url), "a.tar.gz");

  const std::string bad[] = {
      R"({"version":"0.1","url":"https://h/a","signature":"c2ln"})",
      R"({"version":"0.1.25","url":"http://h/a","signature":"c2ln"})",
      R"({"version":"0.1.25","url":"https://h/a","signature":"!!"})",
      R"({"version":"0.1.25","url":"https://h/a"})",
      R"({"version":"0.1.25","version":"0.1.26","url":"https://h/a","signature":"c2ln"})",
      R"({"version":25,"url":"https://h/a","signature":"c2ln"})",
  };
  for (const auto& body : bad) EXPECT_FALSE(parse_feed(body).has_value()) << body;
}

TEST(UpdateFeed, OrdersVersionsBySemanticPrecedence) {
  const std::pair<std::string_view, std::string_view> ascending[] = {
      {"0.1.24", "0.1.25"},        {"0.1.9", "0.1.10"},         {"0.9.0", "1.0.0"},
      {"1.0.0-alpha", "1.0.0"},    {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.2", "1.0.0-alpha.10"},
      {"1.0.0-2", "1.0.0-alpha"},
  };
  for (auto [lo, hi] : ascending) {
    auto a = app_config::parse_semantic_version(lo);
    auto b = app_config::parse_semantic_version(hi);
    ASSERT_TRUE(a && b);
    EXPECT_LT(compare_versions(*a, *b), 0) << lo << " < " << hi;
    EXPECT_GT(compare_versions(*b, *a), 0) << hi << " > " << lo;
  }
  auto x = app_config::parse_semantic_version("1.2.3+build");
  auto y = app_config::parse_semantic_version("1.2.3");
  EXPECT_EQ(compare_versions(*x, *y), 0);
}

}  // namespace
}  // namespace oxtaven::shell::updater
