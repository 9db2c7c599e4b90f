// Bundle queries against fixture bundles and the PlistBuddy and lipo stand-ins.
#include <gtest/gtest.h>


#include "base/text.h"
#include "engine/sys.h"
#include "support/fixture_bundle.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::codex_mac_engine::sys {
namespace {

using testing::BundleSpec;

class BundleQueries : public ::testing::Test {
 protected:
  std::string bundle(const BundleSpec& spec, const std::string& name = "Codex.app") {
    auto path = dir_ / name;
    testing::make_bundle(path, spec);
    return path.string();
  }

  testing::TempDir dir_;
  testing::ToolLog tool_log_{dir_ / "tools.log"};
  testing::StandInTools tools_;
};

TEST_F(BundleQueries, ReadsKeysTrimmedAtBothEndsOnly) {
  BundleSpec spec;
  spec.short_version = " \t 26.1 beta \u3000\n";
  spec.executable = "OpenAI Codex";
  auto path = bundle(spec);
  EXPECT_EQ(read_bundle_short_version(path), "26.1 beta");
  EXPECT_EQ(read_bundle_executable(path), "OpenAI Codex");
  EXPECT_EQ(read_bundle_identifier(path), "com.openai.codex");
}

TEST_F(BundleQueries, BlankOrMissingValuesGiveNothing) {
  BundleSpec spec;
  spec.short_version = "  \n ";
  spec.identifier.reset();
  auto path = bundle(spec);
  EXPECT_EQ(read_bundle_short_version(path), std::nullopt);
  EXPECT_EQ(read_bundle_identifier(path), std::nullopt);
  EXPECT_EQ(installed_codex_build_at_path(path), std::nullopt);
}

TEST_F(BundleQueries, MissingInfoPlistGivesNothingWithoutRunningPlistBuddy) {
  BundleSpec spec;
  spec.info_plist = false;
  auto path = bundle(spec);
  EXPECT_EQ(read_bundle_executable(path), std::nullopt);
  EXPECT_EQ(read_bundle_identifier(path), std::nullopt);
  EXPECT_EQ(read_bundle_short_version(path), std::nullopt);
  EXPECT_EQ(installed_codex_build_at_path(path), std::nullopt);
  EXPECT_EQ(tool_log_.text(), "");
  // app_arch has no metadata check: it asks PlistBuddy, which fails.
  EXPECT_EQ(app_arch(path), std::nullopt);
  EXPECT_NE(tool_log_.text().find("PlistBuddy -c Print :CFBundleExecutable"), std::string::npos) << tool_log_.text();
  EXPECT_EQ(tool_log_.text().find("lipo"), std::string::npos);
}

TEST_F(BundleQueries, InstalledBuildNeedsOpenAiIdentifierAndWholeNumber) {
  struct Case {
    std::string identifier;
    std::string version;
    std::optional<std::uint64_t> build;
  };
  const Case cases[] = {
      {"com.openai.codex", "21828", 21828},
      {"com.openai.codex", "+42", 42},
      {"com.openai.codex", "0042", 42},
      {"com.openai.codex", "18446744073709551615", 18446744073709551615ULL},
      {"com.openai.codex", "18446744073709551616", std::nullopt},
      {"com.openai.codex", "26.1", std::nullopt},
      {"com.openai.codex", "-5", std::nullopt},
      {"com.openai.codex", "", std::nullopt},
      {"com.openai.codex", "+", std::nullopt},
      {"com.openai.codex", "1 2", std::nullopt},
      {"com.openai.Codex", "100", std::nullopt},
      {"com.openai.chat", "100", std::nullopt},
  };
  for (const auto& c : cases) {
    BundleSpec spec;
    spec.identifier = c.identifier;
    spec.version = c.version;
    auto path = bundle(spec);
    auto found = installed_codex_build_at_path(path);
    if (!c.build) {
      EXPECT_EQ(found, std::nullopt) << c.identifier << " " << c.version;
      continue;
    }
    ASSERT_TRUE(found) << c.version;
    EXPECT_EQ(found->first, path);
    EXPECT_EQ(found->second, *c.build);
  }
}

TEST_F(BundleQueries, AppArchPrefersIntelElseLipoFirst) {
  struct Case {
    std::optional<std::string> archs;
    std::optional<std::string> arch;
  };
  const Case cases[] = {
      {"arm64 x86_64", "x86_64"},
      {"arm64", "arm64"},
      {"arm64e\n\tarm64", "arm64e"},
      {"x86_64h arm64 x86_64", "x86_64"},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},  // lipo fails
  };
  for (const auto& c : cases) {
    BundleSpec spec;
    spec.archs = c.archs;
    EXPECT_EQ(app_arch(bundle(spec)), c.arch) << c.archs.value_or("<lipo fails>");
  }
  BundleSpec no_executable;
  no_executable.executable.reset();
  EXPECT_EQ(app_arch(bundle(no_executable)), std::nullopt);
}

TEST(ParseU64, AcceptsOnlyPlainDecimal) {
  EXPECT_EQ(parse_u64("0"), 0u);
  EXPECT_EQ(parse_u64("+7"), 7u);
  for (auto bad : {"", "+", "++1", "-0", " 1", "1 ", "0x10", "1e3", "\xEF\xBC\x91"}) {
    EXPECT_EQ(parse_u64(bad), std::nullopt) << bad;
  }
}

TEST(SplitUnicodeWhitespace, SplitsOnRunsOfAnyWhiteSpace) {
  auto pieces = split_unicode_whitespace("\u3000 a\t\u00A0bc \n d\u2003");
  EXPECT_EQ(pieces, (std::vector<std::string_view>{"a", "bc", "d"}));
  EXPECT_TRUE(split_unicode_whitespace(" \t\n").empty());
  EXPECT_EQ(split_unicode_whitespace("x\xFFy z"), (std::vector<std::string_view>{"x\xFFy", "z"}));
}

}  // namespace
}  // namespace oxtaven::codex_mac_engine::sys
