// The QR login commands against two fake iLink hosts (the login is redirected from one to the
// other).
#include "weixin/commands/qr_commands.h"

#include <nlohmann/json.hpp>

#include "base/http_client.h"
#include "support/fake_ilink_server.h"
#include "weixin/commands/commands_fixture.h"
#include "weixin/session_store.h"

namespace oxtaven::testing {
namespace {

using namespace std::chrono_literals;
using session_store = connect::session_store::ConnectSessionStore;

class QrTest : public WeixinCommandsTest {
 protected:
  QrTest() {
    std::ofstream ca(root / "ca.pem");
    for (auto* s : {&first, &second}) ca << std::ifstream(s->ca_file()).rdbuf();
  }

  std::string start_args(const std::string& url, const std::string& tag = " tag-1 ") {
    return nlohmann::json{{"baseUrl", url}, {"routeTag", tag}}.dump();
  }
  nlohmann::json ok(const std::string& name, const std::string& args = "{}") {
    auto got = call(name, args);
    EXPECT_TRUE(got.ok) << got;
    return got.ok ? nlohmann::json::parse(got.text) : nlohmann::json();
  }
  std::size_t status_polls(const FakeIlinkServer& server) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.target.starts_with("/ilink/bot/get_qrcode_status");
    return n;
  }

  FakeIlinkServer first{"ilink.test"};
  FakeIlinkServer second{"ilink2.test"};
  ScopedEnv resolve{http::kTestResolveEnv, first.resolve_env() + ";" + second.resolve_env()};
  ScopedEnv ca{http::kTestCaFileEnv, (root / "ca.pem").string()};
};

TEST_F(QrTest, LoginIsRedirectedThenConfirmedAndSaved) {
  EXPECT_EQ(call("weixin_connect_qr_status").text, "当前没有待确认的微信二维码。");
  EXPECT_EQ(first.requests().size(), 0u);

  connect::WeixinConnectSettings s;
  s.enabled = true;
  s.codexApiKey = "device-token";
  save(s);
  auto state = session_store::default_for_account(" bot@im.bot ");
  connect::session_store::ConnectState old;
  old.getUpdatesBuf = "cursor";
  old.set_thread_id("peer", "thread-1");
  old.set_context_token("peer", "ctx");
  old.mark_processed("key-1");
  ASSERT_TRUE(state.save(old));

  const auto epoch = commands::weixin::qr_epoch().load();
  auto started = ok("weixin_connect_qr_start", start_args(first.base_url()));
  EXPECT_EQ(started["status"], "wait");
  EXPECT_EQ(started["qrContent"], "https://ilink.test/qr/qr-1");
  EXPECT_TRUE(started["qrSvg"].get<std::string>().starts_with("<?xml") ||
              started["qrSvg"].get<std::string>().find("<svg") != std::string::npos);
  EXPECT_EQ(started["accountId"], "");
  EXPECT_EQ(started["hasToken"], false);
  EXPECT_EQ(commands::weixin::qr_epoch().load(), epoch + 1);  // the logout came first
  EXPECT_FALSE(stored().enabled);

  // Waiting, then a word the commands do not know: both reach the page with the same picture.
  EXPECT_EQ(ok("weixin_connect_qr_status")["status"], "wait");
  first.script("/ilink/bot/get_qrcode_status", {.body = R"({"status":"scaned"})"});
  auto polled = ok("weixin_connect_qr_status");
  EXPECT_EQ(polled["status"], "scaned");
  EXPECT_EQ(polled["qrContent"], started["qrContent"]);
  EXPECT_EQ(polled["qrSvg"], started["qrSvg"]);

  // A redirect to a private address is refused and keeps the host; a public one moves the login.
  first.script("/ilink/bot/get_qrcode_status", {.body = R"({"status":"scaned_but_redirect","redirect_host":"127.0.0.1"})"});
  EXPECT_EQ(call("weixin_connect_qr_status").text, "微信返回的跳转地址不安全：微信服务地址不能指向本机或私有网络");
  const std::string host = " ilink2.test:" + std::to_string(second.port()) + " ";
  first.script("/ilink/bot/get_qrcode_status",
               {.body = nlohmann::json{{"status", "scaned_but_redirect"}, {"redirect_host", host}}.dump()});
  EXPECT_EQ(ok("weixin_connect_qr_status")["status"], "scaned_but_redirect");
  const auto polled_first = status_polls(first);

  // Confirmed without a token: the login stays pending and is asked again.
  second.script("/ilink/bot/get_qrcode_status", {.body = R"({"status":"confirmed","bot_token":" ","ilink_bot_id":"b"})"});
  EXPECT_EQ(call("weixin_connect_qr_status").text, "微信已确认登录，但未返回完整凭据。");
  second.script("/ilink/bot/get_qrcode_status",
                {.body = R"({"status":"confirmed","bot_token":" tok ","ilink_bot_id":" bot@im.bot ",)"
                         R"("ilink_user_id":"owner@im.wechat","baseurl":""})"});
  EXPECT_EQ(call("weixin_connect_qr_status").text,
            R"({"status":"confirmed","qrContent":"","qrSvg":"","accountId":" bot@im.bot ","hasToken":true})");
  EXPECT_EQ(status_polls(first), polled_first);
  EXPECT_EQ(status_polls(second), 2u);

  auto saved = stored();
  EXPECT_EQ(saved.token, " tok ");
  EXPECT_EQ(saved.accountId, " bot@im.bot ");
  EXPECT_EQ(saved.baseUrl, "https://ilink2.test:" + std::to_string(second.port()));
  EXPECT_EQ(saved.routeTag, "tag-1");
  EXPECT_EQ(saved.ownerUserId, "owner@im.wechat");
  EXPECT_EQ(saved.codexApiKey, "device-token");
  EXPECT_FALSE(saved.enabled);
  auto after = state.load();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->getUpdatesBuf, "");
  EXPECT_TRUE(after->contextTokens.empty());
  EXPECT_TRUE(after->processedMessageKeys.empty());
  EXPECT_EQ(after->threadIds, old.threadIds);

  EXPECT_EQ(call("weixin_connect_qr_status").text, "当前没有待确认的微信二维码。");
}

TEST_F(QrTest, StartRefusalsAndALoginReplacedWhilePolling) {
  EXPECT_EQ(call("weixin_connect_qr_start", start_args("http://ilink.example")).text, "微信服务地址必须使用 HTTPS");
  EXPECT_EQ(call("weixin_connect_qr_start", start_args("https://10.0.0.1")).text,
            "微信服务地址不能指向本机或私有网络");
  first.script("/ilink/bot/get_bot_qrcode", {.status = 500, .body = "no"});
  auto failed = call("weixin_connect_qr_start", start_args(first.base_url()));
  EXPECT_TRUE(failed.text.starts_with("生成微信登录二维码失败：")) << failed.text;
  EXPECT_EQ(call("weixin_connect_qr_status").text, "当前没有待确认的微信二维码。");

  sign_in(std::optional<std::string>());
  EXPECT_EQ(call("weixin_connect_qr_start", start_args(first.base_url())).text, "请先登录 Oxtaven，再连接微信。");
  EXPECT_EQ(call("weixin_connect_qr_status").text, "请先登录 Oxtaven，再连接微信。");
  sign_in(std::optional<std::string>("device-token"));

  // A status poll still out when a new login starts answers that the code was refreshed.
  ok("weixin_connect_qr_start", start_args(first.base_url()));
  first.script("/ilink/bot/get_qrcode_status",
               {.body = R"({"status":"confirmed","bot_token":"t","ilink_bot_id":"b"})", .delay = 2000ms});
  const auto before = first.requests().size();
  auto slow = harness.start("weixin_connect_qr_status");
  ASSERT_TRUE(first.wait_for_requests(before + 1, 10000ms));
  ok("weixin_connect_qr_start", start_args(first.base_url()));
  EXPECT_EQ(DispatcherHarness::wait(slow).text, "二维码已刷新，请使用新二维码。");
  EXPECT_EQ(stored().token, "");
}

}  // namespace
}  // namespace oxtaven::testing
