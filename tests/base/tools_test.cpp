#include "base/tools.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "base/process.h"

namespace oxtaven::tools {
namespace {

TEST(Tools, DefaultsAreTheMacOSPaths) {
  struct Case {
    Tool tool;
    const char* path;
  };
  const Case cases[] = {
      {Tool::Codesign, "/usr/bin/codesign"},   {Tool::Curl, "/usr/bin/curl"},
      {Tool::Defaults, "/usr/bin/defaults"},   {Tool::Ditto, "/usr/bin/ditto"},
      {Tool::Hdiutil, "/usr/bin/hdiutil"},     {Tool::Id, "/usr/bin/id"},
      {Tool::Kill, "/bin/kill"},               {Tool::Launchctl, "/bin/launchctl"},
      {Tool::Lipo, "/usr/bin/lipo"},           {Tool::Networksetup, "/usr/sbin/networksetup"},
      {Tool::Open, "/usr/bin/open"},           {Tool::Pgrep, "/usr/bin/pgrep"},
      {Tool::PlistBuddy, "/usr/libexec/PlistBuddy"}, {Tool::Ps, "/bin/ps"},
      {Tool::Scutil, "/usr/sbin/scutil"},      {Tool::Spctl, "/usr/sbin/spctl"},
      {Tool::SwVers, "/usr/bin/sw_vers"},      {Tool::Tar, "/usr/bin/tar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_path(c.tool), c.path);
    EXPECT_EQ(path(c.tool), c.path);
    EXPECT_EQ(name(c.tool), std::filesystem::path(c.path).filename());
  }
}

#ifdef OXTAVEN_TEST_HOOKS
const std::filesystem::path kPrintArgs = std::filesystem::path(OXTAVEN_TEST_FIXTURES) / "tools" / "print_args";

TEST(Tools, ScopedOverridesNestAndRestore) {
  {
    ScopedOverride outer(Tool::Ditto, "/stand-in/one");
    EXPECT_EQ(path(Tool::Ditto), "/stand-in/one");
    {
      ScopedOverride inner(Tool::Ditto, kPrintArgs);
      EXPECT_EQ(path(Tool::Ditto), kPrintArgs);
      EXPECT_EQ(path(Tool::Hdiutil), "/usr/bin/hdiutil");
      auto r = process::run(process::Command(path(Tool::Ditto)).args({"-x", "a b"}));
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->out, "-x\na b\n");
    }
    EXPECT_EQ(path(Tool::Ditto), "/stand-in/one");
  }
  EXPECT_EQ(path(Tool::Ditto), "/usr/bin/ditto");
}

TEST(Tools, OverridesTravelToAChildAsOneVariable) {
  EXPECT_EQ(overrides_text(), "");
  ScopedOverride a(Tool::PlistBuddy, "/fx/plist buddy");
  ScopedOverride b(Tool::Codesign, "/fx/codesign");
  std::string text = overrides_text();
  EXPECT_EQ(text, "codesign=/fx/codesign;PlistBuddy=/fx/plist buddy");

  auto parsed = parse_overrides(";" + text + ";");
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0], std::pair(Tool::Codesign, std::filesystem::path("/fx/codesign")));
  EXPECT_EQ((*parsed)[1], std::pair(Tool::PlistBuddy, std::filesystem::path("/fx/plist buddy")));

  for (const char* bad : {"curl", "wget=/x", "curl=relative/x", "curl="}) {
    EXPECT_FALSE(parse_overrides(bad)) << bad;
  }
}

// Runs twice: in the test, and in a copy of this test program started by the test, which only
// reports the paths it sees.
TEST(Tools, ASpawnedCopyOfThisProgramSeesTheOverrides) {
  if (std::getenv("OXTAVEN_TOOLS_TEST_CHILD") != nullptr) {
    std::printf("[curl=%s id=%s]\n", path(Tool::Curl).c_str(), path(Tool::Id).c_str());
    return;
  }
  ScopedOverride curl(Tool::Curl, kPrintArgs);
  process::Command copy("/proc/self/exe");
  copy.arg("--gtest_filter=Tools.ASpawnedCopyOfThisProgramSeesTheOverrides")
      .env("OXTAVEN_TOOLS_TEST_CHILD", "1")
      .env(kTestToolsVariable, overrides_text());
  auto r = process::run(copy);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->status.success()) << r->out << r->err;
  EXPECT_NE(r->out.find("[curl=" + kPrintArgs.string() + " id=/usr/bin/id]"), std::string::npos) << r->out;
}
#endif

}  // namespace
}  // namespace oxtaven::tools
