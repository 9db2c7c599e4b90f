// The JSON side of the app-server wire: line form, text search, error texts, fixed replies.
#include "weixin/app_server/app_server_json.h"

#include <gtest/gtest.h>

namespace oxtaven::connect::app_server {
namespace {

using nlohmann::json;

TEST(AppServerJson, LinesAreCompactSortedUtf8) {
  json v = {{"zeta", 1}, {"alpha", {{"b", "微信\"\\\n"}, {"a", nullptr}}}, {"Beta", json::array()}};
  EXPECT_EQ(encode_line(v), "{\"Beta\":[],\"alpha\":{\"a\":null,\"b\":\"微信\\\"\\\\\\n\"},\"zeta\":1}\n");
  EXPECT_EQ(encode_line(json(std::string("a\xff"))), "\"a\xEF\xBF\xBD\"\n");
}

TEST(AppServerJson, ParseLineSkipsWhatIsNotOneValue) {
  EXPECT_TRUE(parse_line("{\"a\":1}"));
  EXPECT_TRUE(parse_line("\"text\""));
  for (std::string_view bad : {"", "log: started", "{\"a\":1} {\"b\":2}", "{\"a\":"})
    EXPECT_FALSE(parse_line(bad)) << bad;
  EXPECT_TRUE(parse_line(std::string(kMaxNesting, '[') + std::string(kMaxNesting, ']')));
  EXPECT_FALSE(parse_line(std::string(kMaxNesting + 1, '[') + std::string(kMaxNesting + 1, ']')));
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_line("[\"" + std::string(1000, '[') + "\"]"));
}

TEST(AppServerJson, DeepString) {
  struct Case {
    const char* value;
    const char* want;  // nullptr: nothing
  };
  const Case cases[] = {
      {"null", nullptr},
      {"true", nullptr},
      {"12", nullptr},
      {"\"plain\"", "plain"},
      {"[\"a\",1,{\"message\":\"b\"},{\"other\":\"x\"}]", "a\nb"},
      {"[1,null]", nullptr},
      {"{\"error\":\"second\",\"message\":\"first\"}", "first"},
      {"{\"message\":null,\"error\":{\"message\":\"inner\"}}", "inner"},
      {"{\"other\":\"never searched\"}", nullptr},
  };
  for (const auto& c : cases) {
    json v = json::parse(c.value);
    auto got = deep_string(&v, {"message", "error"});
    if (c.want == nullptr) EXPECT_FALSE(got) << c.value;
    else EXPECT_EQ(got.value_or("<none>"), c.want) << c.value;
  }
  EXPECT_FALSE(deep_string(nullptr, {"message"}));
}

TEST(AppServerJson, RpcError) {
  EXPECT_FALSE(rpc_error(json::parse(R"({"id":2,"result":{}})")));
  EXPECT_EQ(rpc_error(json::parse(R"({"error":{"code":-32600,"message":"bad"}})")), "bad");
  EXPECT_EQ(rpc_error(json::parse(R"({"error":{"code":1}})")), "{\"code\":1}");
  EXPECT_EQ(rpc_error(json::parse(R"({"error":null})")), "null");
  EXPECT_EQ(rpc_error(json::parse(R"({"error":["x",{"error":"y"}]})")), "x\ny");
}

TEST(AppServerJson, MessageKinds) {
  EXPECT_TRUE(is_server_request(json::parse(R"({"id":null,"method":"x"})")));
  EXPECT_FALSE(is_server_request(json::parse(R"({"id":1,"method":5})")));
  EXPECT_FALSE(is_server_request(json::parse(R"({"method":"x"})")));
  EXPECT_TRUE(is_response_to(json::parse(R"({"id":2})"), 2));
  for (const char* other : {R"({"id":"2"})", R"({"id":2.0})", R"({"id":-2})", R"({"id":null})", R"({"id":3})", "[2]"})
    EXPECT_FALSE(is_response_to(json::parse(other), 2)) << other;
  EXPECT_TRUE(is_response_to(json::parse(R"({"id":18446744073709551615})"), UINT64_MAX));
}

TEST(AppServerJson, FixedRepliesToServerRequests) {
  struct Case {
    const char* request;
    const char* reply;
  };
  const Case cases[] = {
      {R"({"id":7,"method":"item/commandExecution/requestApproval"})",
       R"({"id":7,"jsonrpc":"2.0","result":{"decision":"decline"}})"},
      {R"({"id":"s-1","method":"item/fileChange/requestApproval"})",
       R"({"id":"s-1","jsonrpc":"2.0","result":{"decision":"decline"}})"},
      {R"({"id":{"n":1},"method":"item/permissions/requestApproval"})",
       R"({"id":{"n":1},"jsonrpc":"2.0","result":{"permissions":{}}})"},
      {R"({"id":8,"method":"item/tool/requestUserInput"})", R"({"id":8,"jsonrpc":"2.0","result":{"answers":{}}})"},
      {R"({"id":9,"method":"item/tool/call"})",
       R"({"id":9,"jsonrpc":"2.0","result":{"contentItems":[{"text":"tool not available on this client","type":"inputText"}],"success":false}})"},
      {R"({"id":10,"method":"account/login"})",
       R"({"error":{"code":-32601,"message":"method not found"},"id":10,"jsonrpc":"2.0"})"},
      {R"({"id":11,"method":3})", R"({"error":{"code":-32601,"message":"method not found"},"id":11,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_line(server_request_reply(json::parse(c.request))), std::string(c.reply) + "\n");
}

TEST(AppServerJson, CompletedAgentText) {
  struct Case {
    const char* message;
    const char* want;
  };
  const Case cases[] = {
      {R"({"params":{"item":{"type":"agentMessage","text":"  hi  "}}})", "hi"},
      {R"({"params":{"item":{"type":"assistantMessage","content":[{"text":"a"},{"text":"b"}]}}})", "a\nb"},
      {R"({"params":{"item":{"type":"output_text","output_text":"o"}}})", "o"},
      {R"({"params":{"item":{"type":"reasoning","text":"no"}}})", nullptr},
      {R"({"params":{"item":{"type":"agentMessage","text":"   "}}})", nullptr},
      {R"({"params":{}})", nullptr},
      {R"({"method":"item/completed"})", nullptr},
  };
  for (const auto& c : cases) {
    auto got = extract_completed_agent_text(json::parse(c.message));
    if (c.want == nullptr) EXPECT_FALSE(got) << c.message;
    else EXPECT_EQ(got.value_or("<none>"), c.want) << c.message;
  }
}

}  // namespace
}  // namespace oxtaven::connect::app_server
