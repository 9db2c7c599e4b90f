#include "app/locale_relay_input.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace oxtaven::commands {
namespace {

TEST(LocaleRelayInput, ReadsObjectsAndArraysAndRejectsOtherShapes) {
  struct Case {
    const char* json;
    bool readable;
    const char* host;
    int port;
    bool secure;
  };
  const Case cases[] = {
      {R"({"host":"r.example","port":8443})", true, "r.example", 8443, false},
      {R"({"host":"r.example","port":8443,"secure":true,"other":[1]})", true, "r.example", 8443, true},
      {R"(["r.example",8443])", true, "r.example", 8443, false},
      {R"(["r.example",8443,true])", true, "r.example", 8443, true},
      {R"(["r.example",8443,true,1])", false, "", 0, false},
      {R"(["r.example"])", false, "", 0, false},
      {R"({"host":"r.example"})", false, "", 0, false},
      {R"({"host":"r.example","port":65536})", false, "", 0, false},
      {R"({"host":"r.example","port":8443,"secure":null})", false, "", 0, false},
      {R"({"host":1,"port":8443})", false, "", 0, false},
      {R"("r.example")", false, "", 0, false},
  };
  for (const auto& c : cases) {
    auto relay = LocaleRelayInput::from_json(nlohmann::json::parse(c.json));
    ASSERT_EQ(relay.has_value(), c.readable) << c.json;
    if (!relay) {
      EXPECT_EQ(relay.error().find("r.example"), std::string::npos) << relay.error();
      continue;
    }
    EXPECT_EQ(relay->host, c.host);
    EXPECT_EQ(relay->port, c.port);
    EXPECT_EQ(relay->secure, c.secure);
  }
}

TEST(LocaleRelayInput, ErrorsAreTheStrictReadersTextsWithoutTheValue) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"host":"r.example"})", "missing field `port` at line 1 column 20"},
      {R"({"host":"r.example","port":"r.example"})", "invalid type: string, expected u16 at line 1 column 38"},
      {R"({"host":"r.example","port":70000})", "invalid value: integer, expected u16 at line 1 column 32"},
      {R"(["r.example",1,true,1])", "trailing characters at line 1 column 21"},
  };
  for (auto [text, error] : cases) {
    auto relay = LocaleRelayInput::from_json(nlohmann::json::parse(text));
    ASSERT_FALSE(relay) << text;
    EXPECT_EQ(relay.error(), error) << text;
  }
}

TEST(LocaleRelayInput, ValidatesHostAndPort) {
  struct Case {
    std::string host;
    std::uint16_t port;
    bool valid;
  };
  const Case cases[] = {
      {"relay.example", 8443, true}, {"10.0.0.1", 1, true},         {std::string(253, 'a'), 1, true},
      {std::string(254, 'a'), 1, false}, {"", 8443, false},         {"has space", 8443, false},
      {"relay.example", 0, false},   {"[::1]", 8443, false},        {"r\xc3\xa9lay", 8443, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((LocaleRelayInput{c.host, c.port, false}.validated().has_value()), c.valid) << c.host << ":" << c.port;
  }
}

}  // namespace
}  // namespace oxtaven::commands
