#pragma once
// The three fakes the worker's loop talks to, in one temporary HOME: the iLink bot API (over
// TLS, reached through the resolver and CA seams), the account gateway's usage call, and the
// scenario-driven Codex stand-in. Timings are short so every test stays fast.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "support/fake_codex.h"
#include "support/fake_gateway.h"
#include "support/fake_ilink_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "weixin/app_server/app_server_config.h"
#include "weixin/loop/loop_timings.h"
#include "weixin/settings.h"

namespace oxtaven::connect::loop_test {

using namespace std::chrono_literals;
using oxtaven::testing::FakeCodex;
using oxtaven::testing::FakeGateway;
using oxtaven::testing::FakeIlinkServer;
using oxtaven::testing::ScopedEnv;
using oxtaven::testing::TempDir;

inline constexpr const char* kOwner = "owner@im.wechat";

// A thread and a turn that answers `text`, as the app-server stand-in plays them.
inline std::string answering_turn(const std::string& text, const std::string& thread_method = "thread/start") {
  return "expect " + thread_method + "\nrespond {\"id\":$ID,\"result\":{\"thread\":{\"id\":\"t-1\"}}}\n"
         "expect turn/start\nrespond {\"id\":$ID,\"result\":{\"turn\":{\"id\":\"u-1\"}}}\n"
         "send {\"method\":\"item/completed\",\"params\":{\"item\":{\"type\":\"agentMessage\",\"text\":\"" + text +
         "\"}}}\nsend {\"method\":\"turn/completed\",\"params\":{}}\n";
}

struct LoopWorld {
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  FakeIlinkServer ilink;
  ScopedEnv resolve{http::kTestResolveEnv, ilink.resolve_env()};
  ScopedEnv ca{http::kTestCaFileEnv, ilink.ca_file().string()};
  FakeGateway gateway;
  std::optional<FakeCodex> codex;

  LoopWorld() { ilink.set_default("/ilink/bot/sendmessage", {.body = "{}"}); }

  // The Codex stand-in plays `scenario` for every child started from now on.
  void play(const std::string& scenario) {
    codex.reset();
    codex.emplace(scenario);
  }

  WeixinConnectSettings settings() const {
    WeixinConnectSettings s;
    s.baseUrl = ilink.base_url();
    s.token = "bot-token-secret";
    s.accountId = "acc@im.bot";
    s.workDir = home.path().string();
    s.model = "gpt-test";
    s.codexPath = FakeCodex::executable().string();
    s.codexApiKey = "device-key-secret";
    s.codexGatewayBaseUrl = gateway.base_url();
    s.ownerUserId = kOwner;
    return s;
  }
  WeixinConnectConfig config() const {
    return WeixinConnectConfig::normalized(WeixinConnectConfig::from_settings(settings()));
  }
  app_server::AppServerConfig app_config() const {
    return {.codex_path = FakeCodex::executable().string(), .work_dir = home.path(),
            .codex_home = home / "codex-home", .model = "gpt-test", .sandbox_mode = "danger-full-access"};
  }

  static LoopTimings timings() {
    LoopTimings t;
    t.stop_check = 10ms;
    t.turn_stop_check = 20ms;
    t.poll_retry = 50ms;
    t.usage_timeout = 1s;
    t.exec_timeout = 5s;
    t.ilink.chunk_pause = 1ms;
    t.ilink.send_timeout = 5s;
    t.app_server.initialize = 5s;
    t.app_server.thread_request = 5s;
    t.app_server.turn_deadline = 10s;
    t.app_server.stderr_settle = 50ms;
    return t;
  }

  // The `msg` of every reply sent so far, in order.
  std::vector<nlohmann::json> sent() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : ilink.requests())
      if (r.target == "/ilink/bot/sendmessage") out.push_back(nlohmann::json::parse(r.body)["msg"]);
    return out;
  }
  // Their texts.
  std::vector<std::string> replies() const {
    std::vector<std::string> out;
    for (const auto& m : sent()) out.push_back(m["item_list"][0]["text_item"]["text"].get<std::string>());
    return out;
  }
  // Their peers and context tokens, as "<peer> <token>".
  std::vector<std::string> reply_targets() const {
    std::vector<std::string> out;
    for (const auto& m : sent())
      out.push_back(m["to_user_id"].get<std::string>() + " " + m["context_token"].get<std::string>());
    return out;
  }
};

// One inbound message as the iLink API sends it.
inline nlohmann::json text_message(const std::string& text, std::int64_t id = 1, const std::string& from = kOwner) {
  return {{"seq", id},
          {"message_id", id},
          {"from_user_id", from},
          {"client_id", "c-" + std::to_string(id)},
          {"create_time_ms", 0},
          {"message_type", 1},
          {"item_list", nlohmann::json::array({{{"type", 1}, {"text_item", {{"text", text}}}}})},
          {"context_token", "ctx-" + std::to_string(id)}};
}

}  // namespace oxtaven::connect::loop_test
