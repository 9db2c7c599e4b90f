// The locale injection against the fixture DevTools endpoint, and its target and address checks.
#include "chatgpt/localization/locale_injection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "chatgpt/localization/devtools_client.h"
#include "support/fixture_devtools.h"
#include "support/temp_dir.h"

namespace oxtaven::codex_locale {
namespace {

namespace fs = std::filesystem;
using testing::DevtoolsAnswer;
using testing::DevtoolsScript;
using testing::FixtureDevtools;
using nlohmann::json;

constexpr std::string_view kApplied = "ChatGPT official language task: applied\n";
constexpr std::string_view kDeferred = "ChatGPT official language task: deferred\n";

// Cases that end by finding the page keep the real limits, so a loaded machine cannot turn them
// into time-outs; cases that can only end at the discovery deadline get a short one.
InjectionTimings timings_for(bool finds_page) {
  InjectionTimings t;
  t.retry_pause = std::chrono::milliseconds(20);
  if (!finds_page) {
    t.discovery = std::chrono::milliseconds(1000);
    t.list_read = std::chrono::milliseconds(500);
  }
  return t;
}

// The fixture endpoint runs inside this test program, so the program's own folder plays the app
// bundle that must hold the port.
fs::path own_bundle() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string run_injection(const fs::path& bundle, std::uint16_t port, bool finds_page = true) {
  ::testing::internal::CaptureStderr();
  apply_official_language_after_start(bundle, port, timings_for(finds_page));
  return ::testing::internal::GetCapturedStderr();
}

TEST(LocaleInjection, AnswersOfTheEndpointGiveOneLine) {
  const std::string list_body = R"([{"type":"page","url":"app://-/index.html","webSocketDebuggerUrl":"ws://127.0.0.1:{port}/devtools/page/MAIN"}])";
  auto raw = [](std::string head) { return std::optional<std::string>(std::move(head)); };
  struct Case {
    const char* name;
    DevtoolsScript script;
    std::string_view line;
    bool evaluated;
  };
  std::vector<Case> cases = {
      {"applied", {.answer = DevtoolsAnswer::Applied}, kApplied, true},
      {"deferred by the page", {.answer = DevtoolsAnswer::Deferred}, kDeferred, true},
      {"protocol error", {.answer = DevtoolsAnswer::Error}, kDeferred, true},
      {"exception in the page", {.answer = DevtoolsAnswer::Exception}, kDeferred, true},
      {"garbage reply", {.answer = DevtoolsAnswer::Garbage}, kDeferred, true},
      {"silence", {.answer = DevtoolsAnswer::Silence}, kDeferred, true},
      {"events and other ids first", {.answer = DevtoolsAnswer::Chatty}, kApplied, true},
      {"socket on another port",
       {.targets = R"([{"type":"page","url":"app://-/index.html","webSocketDebuggerUrl":"ws://127.0.0.1:1/devtools/page/X"}])"},
       kDeferred, false},
      {"socket on another host",
       {.targets = R"([{"type":"page","url":"app://-/index.html","webSocketDebuggerUrl":"ws://127.0.0.2:{port}/x"}])"},
       kDeferred, false},
      {"only unsupported targets",
       {.targets = R"([{"type":"page","url":"app://-/avatar-overlay.html","webSocketDebuggerUrl":"ws://127.0.0.1:{port}/a"},)"
                   R"({"type":"iframe","url":"app://-/index.html","webSocketDebuggerUrl":"ws://127.0.0.1:{port}/b"},)"
                   R"({"type":"page","url":"app://-/index.html?quick-chat","webSocketDebuggerUrl":"ws://127.0.0.1:{port}/c"}])"},
       kDeferred, false},
      {"no Content-Length", {.targets = list_body, .raw_list_answer = raw("HTTP/1.1 200 OK\r\n\r\n{body}")}, kDeferred, false},
      {"Content-Length too large",
       {.targets = list_body, .raw_list_answer = raw("HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n{body}")},
       kDeferred, false},
      {"head over 16 KiB",
       {.targets = list_body,
        .raw_list_answer = raw("HTTP/1.1 200 OK\r\nX-Pad: " + std::string(17000, 'a') + "\r\nContent-Length: 4\r\n\r\n[  ]")},
       kDeferred, false},
      {"a later unparsable length unsets it",
       {.targets = list_body,
        .raw_list_answer = raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-LENGTH: lots\r\n\r\n[]")},
       kDeferred, false},
      {"body not an array", {.targets = R"({"type":"page"})"}, kDeferred, false},
      {"head that never ends", {.dribble_head = true}, kDeferred, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureDevtools endpoint(c.script);
    EXPECT_EQ(run_injection(own_bundle(), endpoint.port(), c.evaluated), c.line);
    if (!c.evaluated) {
      EXPECT_GE(endpoint.list_requests().size(), 1u);
    }
    auto evaluations = endpoint.evaluations();
    EXPECT_EQ(evaluations.size(), c.evaluated ? 1u : 0u);
    if (!evaluations.empty()) {
      EXPECT_EQ(evaluations[0], evaluation_request());
    }
  }
}

TEST(LocaleInjection, AskTheListOnceAndOpenTheExactMainPage) {
  DevtoolsScript script;
  script.targets = R"([{"type":"page","url":"app://-/index.html?x=1","webSocketDebuggerUrl":"ws://127.0.0.1:{port}/devtools/page/QUERY"},)"
                   R"({"type":"page","url":"APP://-/INDEX.HTML","webSocketDebuggerUrl":"ws://127.0.0.1:{port}/devtools/page/EXACT"}])";
  FixtureDevtools endpoint(script);
  EXPECT_EQ(run_injection(own_bundle(), endpoint.port()), kApplied);
  ASSERT_EQ(endpoint.list_requests().size(), 1u);
  EXPECT_EQ(endpoint.list_requests()[0],
            "GET /json/list\nHost: 127.0.0.1:" + std::to_string(endpoint.port()) + "\nConnection: close\n");
  EXPECT_EQ(endpoint.socket_targets(), std::vector<std::string>{"/devtools/page/EXACT"});
}

// The deadline ends the discovery, not the attempt under way: a list answer that comes after it,
// within the read limit, is still used, as it is on a busy machine whose attempt started late.
TEST(LocaleInjection, AnAttemptUnderWayAtTheDeadlineIsFinished) {
  DevtoolsScript script;
  script.list_delay = std::chrono::milliseconds(600);
  FixtureDevtools endpoint(script);
  InjectionTimings timings;
  timings.discovery = std::chrono::milliseconds(200);
  ::testing::internal::CaptureStderr();
  apply_official_language_after_start(own_bundle(), endpoint.port(), timings);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kApplied);
  EXPECT_EQ(endpoint.list_requests().size(), 1u);
  auto evaluations = endpoint.evaluations();
  ASSERT_EQ(evaluations.size(), 1u);
  EXPECT_EQ(evaluations[0], evaluation_request());
}

TEST(LocaleInjection, APortHeldOutsideTheBundleNeverSeesARequest) {
  testing::TempDir elsewhere;
  FixtureDevtools endpoint;
  EXPECT_EQ(run_injection(elsewhere.path(), endpoint.port(), false), kDeferred);
  EXPECT_TRUE(endpoint.list_requests().empty());
  EXPECT_TRUE(endpoint.evaluations().empty());
}

TEST(LocaleInjection, NobodyListeningGivesDeferredAtTheDeadline) {
  std::uint16_t port;
  {
    FixtureDevtools gone;
    port = gone.port();
  }
  EXPECT_EQ(run_injection(own_bundle(), port, false), kDeferred);
}

TEST(LocaleInjection, SupportedTargets) {
  struct Case {
    const char* target;
    bool supported;
  };
  const Case cases[] = {
      {R"({"type":"page","url":"app://-/index.html","webSocketDebuggerUrl":"ws://x"})", true},
      {R"({"type":"page","url":"App://-/Index.html?a=1","webSocketDebuggerUrl":"ws://x"})", true},
      {R"({"type":"page","url":"app://-/index.html#/chat","webSocketDebuggerUrl":"ws://x"})", true},
      {R"({"type":"page","url":"app://-/index.htmlx","webSocketDebuggerUrl":"ws://x"})", false},
      {R"({"type":"page","url":"app://-/index.html#quick-chat","webSocketDebuggerUrl":"ws://x"})", false},
      {R"({"type":"page","url":"app://-/index.html?AVATAR-OVERLAY","webSocketDebuggerUrl":"ws://x"})", false},
      {R"({"type":"Page","url":"app://-/index.html","webSocketDebuggerUrl":"ws://x"})", false},
      {R"({"type":"page","url":"app://-/index.html","webSocketDebuggerUrl":1})", false},
      {R"({"type":"page","url":"app://-/index.html"})", false},
      {R"({"type":"page","webSocketDebuggerUrl":"ws://x"})", false},
      {R"({"type":"page","url":7,"webSocketDebuggerUrl":"ws://x"})", false},
      {R"(["page"])", false},
  };
  for (auto [target, supported] : cases) EXPECT_EQ(is_supported_target(json::parse(target)), supported) << target;

  EXPECT_EQ(choose_target(json::parse(R"([{"type":"page","url":"app://-/index.html?q","webSocketDebuggerUrl":"ws://a"},)"
                                      R"({"type":"page","url":"APP://-/INDEX.HTML","webSocketDebuggerUrl":"ws://b"}])")),
            "ws://b");
  EXPECT_EQ(choose_target(json::parse(R"([{"type":"page","url":"app://-/index.html#x","webSocketDebuggerUrl":"ws://a"}])")),
            "ws://a");
  EXPECT_EQ(choose_target(json::parse(R"([{"type":"other","url":"app://-/index.html","webSocketDebuggerUrl":"ws://a"}])")),
            std::nullopt);
  EXPECT_EQ(choose_target(json::parse("{}")), std::nullopt);
}

TEST(LocaleInjection, PageAddressesMustBeLoopbackAtThePort) {
  struct Case {
    const char* url;
    const char* address;  // nullptr: refused
    const char* target;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:9222/devtools/page/A", "127.0.0.1", "/devtools/page/A"},
      {"ws://[::1]:9222/devtools/page/A?x=1", "::1", "/devtools/page/A?x=1"},
      {"ws://127.1:9222/p", "127.0.0.1", "/p"},
      {"ws://localhost:9222/p", nullptr, nullptr},
      {"ws://127.0.0.2:9222/p", nullptr, nullptr},
      {"ws://10.0.0.1:9222/p", nullptr, nullptr},
      {"ws://127.0.0.1:9223/p", nullptr, nullptr},
      {"ws://127.0.0.1/p", nullptr, nullptr},
      {"http://127.0.0.1:9222/p", nullptr, nullptr},
      {"not a url", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto endpoint = page_endpoint(c.url, 9222);
    ASSERT_EQ(endpoint.has_value(), c.address != nullptr) << c.url;
    if (!endpoint) continue;
    EXPECT_EQ(endpoint->address, c.address) << c.url;
    EXPECT_EQ(endpoint->target, c.target) << c.url;
  }
  EXPECT_EQ(page_endpoint("ws://[::1]:9222/p", 9222)->host, "[::1]:9222");
  EXPECT_TRUE(page_endpoint("wss://127.0.0.1:9222/p", 9222)->secure);
}

TEST(LocaleInjection, RequestCarriesThePageScriptInTheFixedShape) {
  auto request = evaluation_request();
  EXPECT_TRUE(request.starts_with(R"({"id":1,"method":"Runtime.evaluate","params":{"awaitPromise":true,"expression":)"));
  EXPECT_TRUE(request.ends_with(R"(,"returnByValue":true}})"));
  EXPECT_EQ(json::parse(request)["params"]["expression"], official_locale_script());
  for (std::string_view literal : {"__oxtavenOfficialLocalePending", "\"app://-\"", "localeOverride", "\"zh-CN\"",
                                   "vscode://codex/set-setting", "oxtaven-locale-", "settingInterfaceUnavailable",
                                   "settingTimeout", "settingFailed", "hostServices", "stateApi", "fetch-response"})
    EXPECT_NE(official_locale_script().find(literal), std::string_view::npos) << literal;

  EXPECT_EQ(outcome_of_reply(json::parse(R"({"id":1,"result":{"result":{"value":{"status":"applied"}}}})")), "applied");
  EXPECT_EQ(outcome_of_reply(json::parse(R"({"id":1,"result":{"result":{"value":{"status":"unsupported"}}}})")), "deferred");
  EXPECT_EQ(outcome_of_reply(json::parse(R"({"id":1,"result":{"result":{"value":"applied"}}})")), "deferred");
  EXPECT_EQ(outcome_of_reply(json::parse(R"({"id":1})")), "deferred");
}

}  // namespace
}  // namespace oxtaven::codex_locale
