#include "base/encoding.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace oxtaven {
namespace {

TEST(Hex, LowerCaseTwoDigitsPerByte) {
  const std::uint8_t bytes[] = {0x00, 0xAB, 0x0F};
  EXPECT_EQ(hex_lower(bytes), "00ab0f");
  EXPECT_EQ(hex_lower(std::string_view{}), "");
}

TEST(Base64, RoundTripsEveryLengthInBothAlphabets) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) {
    for (auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::Url})
      for (auto padding : {Base64Padding::Required, Base64Padding::Omitted}) {
        auto text = base64_encode(bytes, alphabet, padding);
        auto back = base64_decode(text, alphabet, padding);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
      }
    bytes.push_back(static_cast<char>(0xF0 + i * 37));
  }
  EXPECT_EQ(base64_encode(std::string_view("\xfb\xff"), Base64Alphabet::Standard), "+/8=");
  EXPECT_EQ(base64_encode(std::string_view("\xfb\xff"), Base64Alphabet::Url, Base64Padding::Omitted), "-_8");
}

TEST(Base64, RefusesNonCanonicalText) {
  struct Case {
    std::string_view text;
    Base64Alphabet alphabet;
    Base64Padding padding;
  };
  const Case refused[] = {
      {"Zg", Base64Alphabet::Standard, Base64Padding::Required},     // padding missing
      {"Zg=", Base64Alphabet::Standard, Base64Padding::Required},    // padding short
      {"Zg===", Base64Alphabet::Standard, Base64Padding::Required},  // padding long
      {"Zh==", Base64Alphabet::Standard, Base64Padding::Required},   // non-zero trailing bits
      {"Zm9v\n", Base64Alphabet::Standard, Base64Padding::Required}, // white space
      {"Z===", Base64Alphabet::Standard, Base64Padding::Required},
      {"-_8=", Base64Alphabet::Standard, Base64Padding::Required},   // url symbols in standard
      {"+/8=", Base64Alphabet::Url, Base64Padding::Required},        // standard symbols in url
      {"Zg==", Base64Alphabet::Url, Base64Padding::Omitted},         // padding where none allowed
      {"Z", Base64Alphabet::Url, Base64Padding::Omitted},
      {"Zm=v", Base64Alphabet::Standard, Base64Padding::Required},   // padding in the middle
  };
  for (const auto& c : refused) EXPECT_FALSE(base64_decode(c.text, c.alphabet, c.padding)) << c.text;
  EXPECT_TRUE(base64_decode("", Base64Alphabet::Standard, Base64Padding::Required));
}

TEST(Uuid, VersionFourFormAndUnique) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(BackupTimestamp, DecimalNanosAndZeroBeforeEpoch) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(backup_timestamp_from(nanoseconds(-5)), "0");
  EXPECT_EQ(backup_timestamp_from(nanoseconds(0)), "0");
  EXPECT_EQ(backup_timestamp_from(nanoseconds(1'700'000'000'123456789LL)), "1700000000123456789");
  auto now = commands::backup_timestamp();
  EXPECT_EQ(now.size(), 19u);
  EXPECT_EQ(now.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
}  // namespace oxtaven
