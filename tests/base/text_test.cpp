#include "base/text.h"

#include <gtest/gtest.h>

namespace oxtaven {
namespace {

TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"a\xFF" "b", "a\uFFFDb"},
      {"\xE4\xB8", "\uFFFD"},                      // truncated three-byte form: one subpart
      {"\xE4\xB8" "A", "\uFFFDA"},
      {"\xF0\x80\x80", "\uFFFD\uFFFD\uFFFD"},     // overlong lead: each byte is its own subpart
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},     // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", "\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
  EXPECT_EQ(commands::path_to_string(std::filesystem::path("/tmp/\xFFx")), "/tmp/\uFFFDx");
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
}

TEST(TrimUnicode, RemovesWhiteSpacePropertyOnly) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"  a b \t\n", "a b"},
      {"\u3000\u00A0x\u2028\u0085", "x"},   // ideographic space, NBSP, line separator, NEL
      {"\u200Bx\u200B", "\u200Bx\u200B"},    // zero-width space is not White_Space
      {"\uFEFFx", "\uFEFFx"},
      {" \xFF ", "\xFF"},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode(c.in), c.out) << c.in;
}

TEST(Controls, CcCategoryOnly) {
  EXPECT_TRUE(contains_control("a\x01"));
  EXPECT_TRUE(contains_control("a\x7F"));
  EXPECT_TRUE(contains_control("a\u0085"));
  EXPECT_FALSE(contains_control("中文 \u00A0"));
  EXPECT_FALSE(is_control(0xA0));
  EXPECT_TRUE(is_control(0x9F));
}

TEST(ByteLimits, PrefixEndsOnCharacterBoundary) {
  EXPECT_EQ(utf8_prefix("中文", 5), "中");
  EXPECT_EQ(utf8_prefix("中文", 6), "中文");
  EXPECT_EQ(utf8_prefix("ab", 0), "");
  EXPECT_EQ(char_count("a中😀"), 3u);
}

TEST(Lowercase, FullUnicodeMappings) {
  EXPECT_EQ(to_lower_unicode("ÄBC"), "äbc");
  EXPECT_EQ(to_lower_unicode("İ"), "i\u0307");  // one character becomes two
  EXPECT_EQ(to_lower_unicode("ΣΑΣ"), "σας");    // final sigma
  EXPECT_EQ(to_lower_unicode("中文"), "中文");
}

}  // namespace
}  // namespace oxtaven
