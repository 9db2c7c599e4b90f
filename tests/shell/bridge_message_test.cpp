#include "shell/bridge_message.h"

#include <gtest/gtest.h>

#include "shell/bridge_script.h"

namespace oxtaven::shell {
namespace {

TEST(BridgeMessage, ReadsTheTwoKindsAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    bool readable;
    const char* error;
  };
  const Case cases[] = {
      {R"({"kind":"invoke","name":"x","args":{"a":1}})", true, ""},
      {R"({"kind":"shell","call":"app.version"})", true, ""},
      {"not json", false, "消息不是有效的 JSON"},
      {"", false, "消息不是有效的 JSON"},
      {R"({"kind":"invoke","name":"x","args":{"a":1,"a":2}})", false, "消息不是有效的 JSON"},
      {R"({"kind":"invoke","kind":"shell","name":"x"})", false, "消息不是有效的 JSON"},
      {R"({"kind":"invoke","name":"x","args":[{"a":1},{"a":2}]})", true, ""},  // equal keys in sibling objects
      {R"(["invoke","x"])", false, "消息格式无效"},
      {R"({"kind":"invoke","name":5})", false, "消息格式无效"},
      {R"({"kind":"invoke","call":"x"})", false, "消息格式无效"},
      {R"({"kind":"other","name":"x"})", false, "消息格式无效"},
      {R"({"kind":"invoke","name":"x","args":")" + std::string(kMaxMessageBytes, 'a') + R"("})", false, "消息过大"},
      {R"({"kind":"invoke","name":"x","args":)" + std::string(100000, '[') + std::string(100000, ']') + "}", false,
       "消息不是有效的 JSON"},
      {R"({"kind":"invoke","name":"x","args":)" + std::string(60, '[') + std::string(60, ']') + "}", true, ""},
  };
  for (const auto& c : cases) {
    auto m = parse_bridge_message(c.text);
    EXPECT_EQ(m.has_value(), c.readable) << c.text.substr(0, 80);
    if (!m) {
      EXPECT_EQ(m.error(), c.error) << c.text.substr(0, 80);
    }
  }
  auto m = parse_bridge_message(R"({"kind":"shell","call":"event.listen","args":{"event":"e"}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, BridgeMessage::Kind::ShellCall);
  EXPECT_EQ(m->name, "event.listen");
  EXPECT_EQ(m->args["event"], "e");
}

TEST(BridgeMessage, RepliesAndTextsEchoOnlyPlainNames) {
  EXPECT_EQ(reply_value(R"({"a":1})"), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(nlohmann::json::parse(reply_error("无法读取设备信息"))["error"], "无法读取设备信息");
  EXPECT_FALSE(nlohmann::json::parse(reply_error("bad \xff byte")).is_discarded());
  EXPECT_EQ(unknown_command_text("No_Such"), "未知命令：No_Such");
  EXPECT_EQ(unknown_command_text("<script>"), "未知命令");
  EXPECT_EQ(unknown_command_text(std::string(65, 'a')), "未知命令");
  EXPECT_EQ(refused_call_text("window.close"), "不允许调用：window.close");
}

TEST(BridgeScript, EventScriptsQuoteTheNameAndCarryThePayload) {
  EXPECT_EQ(event_script("codex-update-progress", R"({"phase":"download"})"),
            R"(window.__OXTAVEN_BRIDGE__ && window.__OXTAVEN_BRIDGE__.__emit("codex-update-progress", {"phase":"download"});)");
  // A name cannot break out of its string.
  const auto script = event_script("x\");alert(1);(\"\u2028", "null");
  EXPECT_NE(script.find(R"("x\");alert(1);(\"\u2028")"), std::string::npos) << script;
  // Only the bridge's own world names the handler; the page's half never sees it.
  EXPECT_NE(bridge_world_script("oxtaven").find(R"(window.webkit.messageHandlers["oxtaven"])"), std::string::npos);
  EXPECT_EQ(bridge_script().find("messageHandlers"), std::string::npos);
}

}  // namespace
}  // namespace oxtaven::shell
