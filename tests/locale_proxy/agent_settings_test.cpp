#include "locale_proxy/agent_settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/temp_dir.h"

namespace oxtaven::system_locale_proxy {
namespace {

TEST(AgentSettings, WrittenForms) {
  EXPECT_EQ(agent_file_bytes("gw.test", true), R"({"enabled":true,"host":"gw.test"})");
  EXPECT_EQ(agent_file_bytes("gw.test", false), R"({"enabled":false,"host":"gw.test"})");
  EXPECT_EQ(agent_file_bytes("gw.test", std::nullopt), R"({"host":"gw.test"})");
}

TEST(AgentSettings, GenericReaderCountsOnlyLiteralFalseAsOff) {
  struct Case {
    std::string_view bytes;
    bool enabled;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {R"({"enabled":false,"host":"gw.test"})", false, "gw.test"},
      {R"({"enabled":true,"host":"gw.test"})", true, "gw.test"},
      {R"({"host":"gw.test"})", true, "gw.test"},
      {R"({"enabled":"false","host":"gw.test"})", true, "gw.test"},
      {R"({"enabled":0,"host":"gw.test"})", true, "gw.test"},
      {R"({"enabled":null,"host":"gw.test"})", true, "gw.test"},
      {R"({"enabled":false,"host":"bad_host"})", false, std::nullopt},
      {R"({"enabled":false,"host":7})", false, std::nullopt},
      {R"({"enabled":false})", false, std::nullopt},
      {R"([false])", true, std::nullopt},
      {R"("text")", true, std::nullopt},
  };
  for (const auto& c : cases) {
    auto file = parse_agent_file(c.bytes);
    ASSERT_TRUE(file) << c.bytes;
    EXPECT_EQ(file->enabled, c.enabled) << c.bytes;
    EXPECT_EQ(file->host, c.host) << c.bytes;
  }
  EXPECT_FALSE(parse_agent_file("{not json"));
  EXPECT_FALSE(parse_agent_file(""));
}

TEST(AgentSettings, TypedReader) {
  auto ok = read_agent_settings(R"({"enabled":false,"host":"gw.test","x":[1]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->host, "gw.test");
  EXPECT_EQ(read_agent_settings(R"({"enabled":true})").error(), "missing field `host` at line 1 column 16");
  EXPECT_EQ(read_agent_settings(R"({"host":1})").error(), "invalid type: integer `1`, expected a string at line 1 column 9");
  EXPECT_EQ(read_agent_settings("[]").error(), "invalid length 0, expected struct AgentSettings with 1 element at line 1 column 2");
  EXPECT_FALSE(read_agent_settings("1"));
}

TEST(AgentSettings, WriterIsAtomicAndHonoursTheFolderRule) {
  testing::TempDir dir;
  auto folder = dir / "Library/Application Support/app";
  EXPECT_FALSE(write_agent_file(folder, "gw.test", true, false));
  EXPECT_FALSE(std::filesystem::exists(folder));
  ASSERT_TRUE(write_agent_file(folder, "gw.test", true, true));
  ASSERT_TRUE(write_agent_file(folder, "gw.test", std::nullopt, false));
  EXPECT_EQ(*fs_ops::read_file(folder / kAgentFileName), R"({"host":"gw.test"})");
  // Only the file itself is left: no temporary sibling.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace oxtaven::system_locale_proxy
