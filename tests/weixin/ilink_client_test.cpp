#include "weixin/ilink_client.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/process.h"
#include "support/fake_ilink_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "weixin/settings.h"

namespace oxtaven::connect::weixin {
namespace {

using testing::FakeIlinkServer;
using testing::ScopedEnv;
using testing::TempDir;
using namespace std::chrono_literals;

template <class T>
T run(boost::asio::awaitable<T> op) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
  io.run();
  return future.get();
}

std::string header(const FakeIlinkServer::Recorded& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "<none>";
}

std::vector<std::string> header_names(const FakeIlinkServer::Recorded& r) {
  std::vector<std::string> out;
  for (const auto& h : r.headers) out.push_back(h.first);
  return out;
}

TEST(NormalizeBaseUrlTest, Table) {
  struct Case {
    std::string_view input;
    std::string_view result;  // the normal form, or the outer error text
  };
  const std::string def = connect::default_ilink_base_url();
  const Case cases[] = {
      {"", def},
      {"   ", def},
      {"///", def},
      {"https://ilink.example.com/", "https://ilink.example.com"},
      {" HTTPS://ILINK.Example.com/// ", "https://ilink.example.com"},
      {"https://ilink.example.com/api/", "https://ilink.example.com/api"},
      {"https://ilink.example.com:8443", "https://ilink.example.com:8443"},
      {"https://172.32.0.1", "https://172.32.0.1"},
      {"https://100.64.0.1", "https://100.64.0.1"},
      {"https://[2001:db8::1]", "https://[2001:db8::1]"},
      {"http://ilink.example.com", "微信服务地址必须使用 HTTPS"},
      {"https://user@ilink.example.com", "微信服务地址不能包含用户名或密码"},
      {"https://user:pw@ilink.example.com", "微信服务地址不能包含用户名或密码"},
      {"https://ilink.example.com?", "微信服务地址不能包含查询参数或片段"},
      {"https://ilink.example.com#", "微信服务地址不能包含查询参数或片段"},
      {"https://LocalHost", "微信服务地址不能指向本机"},
      {"https://a.b.localhost", "微信服务地址不能指向本机"},
      {"https://localhost.", "微信服务地址不能指向本机"},
      {"not a url", "微信服务地址无效"},
  };
  for (auto [input, result] : cases) {
    auto r = normalize_base_url(input);
    if (result.starts_with("https://")) {
      EXPECT_EQ(r ? *r : r.error().full(), result) << input;
    } else {
      ASSERT_FALSE(r) << input;
      EXPECT_EQ(r.error().outer(), result) << input;
    }
  }
  for (std::string_view host : {"127.0.0.1", "[::1]", "10.1.2.3", "172.31.0.1", "169.254.0.1", "0.1.2.3", "224.0.0.1",
                                "255.255.255.255", "[fe80::1]", "[fd00::1]", "[ff02::1]", "[::]", "2130706433",
                                "0x7f.1", "127.1", "[::ffff:127.0.0.1]", "[::ffff:10.0.0.1]", "[::127.0.0.1]",
                                "[::ffff:7f00:1]", "192.168.1.1:8443"}) {
    auto r = normalize_base_url("https://" + std::string(host));
    ASSERT_FALSE(r) << host;
    EXPECT_EQ(r.error().outer(), "微信服务地址不能指向本机或私有网络") << host;
  }
}

TEST(WeixinClientTest, CreateAndEndpoint) {
  EXPECT_TRUE(WeixinClient::create("", std::string(16384, 't'), ""));
  EXPECT_EQ(WeixinClient::create("", std::string(16384, 't') + " ", "").error().outer(), "微信连接凭据格式异常");
  EXPECT_EQ(WeixinClient::create("", "", std::string(2049, 'r')).error().outer(), "微信连接凭据格式异常");
  EXPECT_EQ(WeixinClient::create("http://x.example", "", "").error().outer(), "微信服务地址必须使用 HTTPS");

  auto c = WeixinClient::create("https://ilink.example.com/api/", "t", "").value();
  EXPECT_EQ(c.endpoint("ilink/bot/getupdates").value(), "https://ilink.example.com/api/ilink/bot/getupdates");
  EXPECT_EQ(c.endpoint("//ilink/bot/getupdates").value(), "https://ilink.example.com/api/ilink/bot/getupdates");
}

TEST(WeixinClientTest, Helpers) {
  EXPECT_EQ(long_poll_timeout(0), 6000ms);
  EXPECT_EQ(long_poll_timeout(999), 6000ms);
  EXPECT_EQ(long_poll_timeout(35000), 40000ms);
  EXPECT_EQ(long_poll_timeout(90000), 65000ms);

  EXPECT_TRUE(chunk_text("", 3).empty());
  EXPECT_EQ(chunk_text("abcdefg", 3), (std::vector<std::string>{"abc", "def", "g"}));
  EXPECT_EQ(chunk_text("你好世界", 3), (std::vector<std::string>{"你好世", "界"}));
  EXPECT_EQ(chunk_text(" a😀", 2), (std::vector<std::string>{" a", "😀"}));
  EXPECT_EQ(chunk_text(std::string(7600, 'x'), 3800).size(), 2u);
}

class FakeServerTest : public ::testing::Test {
 protected:
  WeixinClient client(std::string token = "tok", std::string route_tag = "", WeixinTimings timings = {}) {
    timings.chunk_pause = 1ms;
    return WeixinClient::create(server_.base_url(), token, route_tag, timings).value();
  }

  FakeIlinkServer server_;
  ScopedEnv resolve_{http::kTestResolveEnv, server_.resolve_env()};
  ScopedEnv ca_{http::kTestCaFileEnv, server_.ca_file().string()};
};

TEST_F(FakeServerTest, QrRequestsCarryTheRouteHeadersInOrder) {
  auto qr = run(client("tok", " tag\t1 ").fetch_qr_code());
  ASSERT_TRUE(qr) << qr.error().full();
  EXPECT_EQ(qr->qrcode, "qr-1");
  auto status = run(client("", "").poll_qr_status("a b&c"));
  ASSERT_TRUE(status) << status.error().full();
  EXPECT_EQ(status->status, "wait");

  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/ilink/bot/get_bot_qrcode?bot_type=3");
  EXPECT_EQ(header_names(reqs[0]),
            (std::vector<std::string>{"host", "content-type", "ilink-app-id", "ilink-app-clientversion", "skroutetag"}));
  EXPECT_EQ(header(reqs[0], "skroutetag"), "tag\t1");
  EXPECT_EQ(header(reqs[0], "ilink-app-clientversion"), "131331");
  EXPECT_EQ(reqs[1].target, "/ilink/bot/get_qrcode_status?qrcode=a+b%26c");
  EXPECT_EQ(header_names(reqs[1]),
            (std::vector<std::string>{"host", "content-type", "ilink-app-id", "ilink-app-clientversion"}));
}

TEST_F(FakeServerTest, LongPollCarriesAuthHeadersAndReleasesOnAMessage) {
  auto c = client("tok", "tag");
  server_.inject_message(R"({"from_user_id": "u1", "message_id": 1, "context_token": "ctx"})");
  auto updates = run(c.get_updates("cur-0", 35000));
  ASSERT_TRUE(updates) << updates.error().full();
  ASSERT_EQ(updates->msgs.size(), 1u);
  EXPECT_EQ(updates->msgs[0].from_user_id, "u1");
  EXPECT_EQ(updates->get_updates_buf, "cursor-1");

  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, R"({"base_info":{"channel_version":"2.1.3"},"get_updates_buf":"cur-0"})");
  EXPECT_EQ(header_names(reqs[0]),
            (std::vector<std::string>{"host", "content-type", "ilink-app-id", "ilink-app-clientversion", "skroutetag",
                                      "authorizationtype", "authorization", "x-wechat-uin", "Content-Length"}));
  EXPECT_EQ(header(reqs[0], "authorizationtype"), "ilink_bot_token");
  EXPECT_EQ(header(reqs[0], "authorization"), "Bearer tok");
  auto uin = base64_decode(header(reqs[0], "x-wechat-uin"));
  ASSERT_TRUE(uin);
  std::string decimal(uin->begin(), uin->end());
  EXPECT_FALSE(decimal.empty());
  EXPECT_EQ(std::to_string(std::stoull(decimal)), decimal);
  EXPECT_LE(std::stoull(decimal), 4294967295ull);

  // Every request draws a new x-wechat-uin.
  std::set<std::string> uins;
  for (int i = 0; i < 4; ++i) {
    server_.script("/ilink/bot/getupdates", {.body = "{}"});
    ASSERT_TRUE(run(c.get_updates("", 1000)));
  }
  for (const auto& r : server_.requests()) uins.insert(header(r, "x-wechat-uin"));
  EXPECT_GE(uins.size(), 4u);
}

TEST_F(FakeServerTest, ControlCharactersInHeaderValuesAreRefusedBeforeSending) {
  auto bad = client("tok", "a\nb");
  EXPECT_EQ(run(bad.fetch_qr_code()).error().full(), "failed to parse header value");
  EXPECT_EQ(run(bad.send_text_chunks("u", "ctx", "hi")).error().full(), "failed to parse header value");
  EXPECT_EQ(run(client("t\x7f", "").get_updates("", 1000)).error().full(), "failed to parse header value");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FakeServerTest, SendTextInChunks) {
  auto c = client();
  ASSERT_TRUE(run(c.send_text_chunks("peer", "ctx", "")));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(run(c.send_text_chunks("peer", " \u3000", "hi")).error().outer(), "微信回复缺少 context_token");
  EXPECT_TRUE(server_.requests().empty());

  std::string text = std::string(3799, 'a') + "你" + "b";
  server_.script("/ilink/bot/sendmessage", {.body = ""});
  ASSERT_TRUE(run(c.send_text_chunks("peer", " ctx ", text)));
  auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  auto first = nlohmann::json::parse(reqs[0].body);
  auto second = nlohmann::json::parse(reqs[1].body);
  EXPECT_EQ(first["msg"]["item_list"][0]["text_item"]["text"], std::string(3799, 'a') + "你");
  EXPECT_EQ(second["msg"]["item_list"][0]["text_item"]["text"], "b");
  EXPECT_NE(first["msg"]["client_id"], second["msg"]["client_id"]);
  EXPECT_EQ(first["msg"]["client_id"].get<std::string>().size(), 36u);
  std::string expected_tail = R"(,"context_token":" ctx ","from_user_id":"","item_list":[{"text_item":{"text":"b"},"type":1}],)"
                              R"("message_state":2,"message_type":2,"to_user_id":"peer"}})";
  EXPECT_TRUE(reqs[1].body.starts_with(R"({"base_info":{"channel_version":"2.1.3"},"msg":{"client_id":")"));
  EXPECT_TRUE(reqs[1].body.ends_with(expected_tail)) << reqs[1].body;

  server_.script("/ilink/bot/sendmessage", {.body = "ok"});
  EXPECT_EQ(run(c.send_text_chunks("peer", "ctx", "x")).error().outer(), "微信发送响应格式无效");
  server_.script("/ilink/bot/sendmessage", {.body = R"({"ret": 1, "errcode": -14})"});
  EXPECT_EQ(run(c.send_text_chunks("peer", "ctx", "x")).error().outer(), "发送微信回复被拒绝：ret=1 errcode=-14 ");
  // The first failing chunk ends the reply: nothing further is sent.
  const auto before = server_.requests().size();
  server_.script("/ilink/bot/sendmessage", {.status = 502});
  EXPECT_EQ(run(c.send_text_chunks("peer", "ctx", std::string(3801, 'z'))).error().outer(),
            "发送微信回复失败：HTTP 502 Bad Gateway");
  EXPECT_EQ(server_.requests().size(), before + 1);
}

TEST_F(FakeServerTest, BodyCaps) {
  auto c = client();
  const std::string exact(kSmallBodyLimit, ' ');
  for (std::size_t chunk : {std::size_t{0}, std::size_t{70000}}) {
    server_.script("/ilink/bot/sendmessage", {.body = exact, .chunk_size = chunk});
    EXPECT_TRUE(run(c.send_text_chunks("peer", "ctx", "x"))) << chunk;
    server_.script("/ilink/bot/sendmessage", {.body = exact + " ", .chunk_size = chunk});
    auto r = run(c.send_text_chunks("peer", "ctx", "x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "微信发送响应超过大小限制") << chunk;
  }
  // A body failure wins over a bad status.
  server_.script("/ilink/bot/get_bot_qrcode", {.status = 500, .body = std::string(kSmallBodyLimit + 1, 'x')});
  EXPECT_EQ(run(c.fetch_qr_code()).error().full(), "微信二维码超过大小限制");
  // The long poll takes 8 MiB.
  std::string big = R"({"get_updates_buf":")" + std::string(200000, 'c') + "\"" + std::string(kSmallBodyLimit * 2, ' ') + "}";
  server_.script("/ilink/bot/getupdates", {.body = big, .chunk_size = 65536});
  auto updates = run(c.get_updates("", 1000));
  ASSERT_TRUE(updates) << updates.error().full();
  EXPECT_EQ(updates->get_updates_buf.size(), 200000u);
}

TEST_F(FakeServerTest, StatusAndReplyJudgement) {
  auto c = client();
  server_.script("/ilink/bot/get_bot_qrcode", {.status = 302, .headers = {{"location", server_.base_url() + "/x"}}});
  EXPECT_EQ(run(c.fetch_qr_code()).error().full(), "获取微信登录二维码失败：HTTP 302 Found");
  server_.script("/ilink/bot/get_bot_qrcode", {.status = 502});
  EXPECT_EQ(run(c.fetch_qr_code()).error().full(), "获取微信登录二维码失败：HTTP 502 Bad Gateway");
  server_.script("/ilink/bot/get_qrcode_status", {.status = 599});
  EXPECT_EQ(run(c.poll_qr_status("q")).error().full(), "查询微信扫码状态失败：HTTP 599 <unknown status code>");
  EXPECT_EQ(server_.requests().size(), 3u);  // the redirect was not followed

  server_.script("/ilink/bot/get_bot_qrcode", {.body = R"({"qrcode": " ", "qrcode_img_content": "c"})"});
  EXPECT_EQ(run(c.fetch_qr_code()).error().outer(), "微信二维码响应缺少必要字段");
  server_.script("/ilink/bot/get_bot_qrcode",
                 {.body = R"({"qrcode": "q", "qrcode_img_content": ")" + std::string(16385, 'c') + "\"}"});
  EXPECT_EQ(run(c.fetch_qr_code()).error().outer(), "微信二维码响应字段过大");
  server_.script("/ilink/bot/get_bot_qrcode", {.body = R"({"qrcode_img_content": "c"})"});
  EXPECT_EQ(run(c.fetch_qr_code()).error().full(),
            "微信二维码响应格式无效: missing field `qrcode` at line 1 column 27");
  server_.script("/ilink/bot/get_qrcode_status", {.body = R"({"ilink_bot_id": ")" + std::string(513, 'b') + "\"}"});
  EXPECT_EQ(run(c.poll_qr_status("q")).error().outer(), "微信扫码状态响应字段过大");

  server_.script("/ilink/bot/getupdates", {.body = R"({"errcode": -14})"});
  EXPECT_EQ(run(c.get_updates("", 1000)).error().outer(), "微信长轮询被拒绝：ret=0 errcode=-14 ");
  server_.script("/ilink/bot/getupdates", {.body = R"({"ret": -1, "errmsg": "bad"})"});
  EXPECT_EQ(run(c.get_updates("", 1000)).error().outer(), "微信长轮询被拒绝：ret=-1 errcode=0 bad");
  std::string many = R"({"msgs": [{})";
  for (int i = 1; i < 513; ++i) many += ",{}";
  server_.script("/ilink/bot/getupdates", {.body = many + "]}"});
  EXPECT_EQ(run(c.get_updates("", 1000)).error().outer(), "微信长轮询响应字段过大");
  server_.script("/ilink/bot/getupdates", {.body = R"({"msgs": [{"seq": "1"}]})"});
  EXPECT_EQ(run(c.get_updates("", 1000)).error().outer(), "微信长轮询响应格式无效");
}

TEST_F(FakeServerTest, AnOverLongMessageListCostsAboutItsSize) {
  auto c = client("tok");
  // The largest reply a long poll takes, padded with empty messages (about 2.8 million of them).
  std::string padded = R"({"ret": 0, "msgs": [{})";
  while (padded.size() < kLongPollBodyLimit - 8) padded += ",{}";
  padded += "]}";
  server_.script("/ilink/bot/getupdates", {.body = padded});
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  auto refused = run(c.get_updates("", 1000));
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outer(), "微信长轮询响应字段过大");
  // Reading every element would take hundreds of MiB; the body and its copies take tens.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200L * 1024) << "KiB";
}

TEST_F(FakeServerTest, TimeOuts) {
  WeixinTimings t;
  t.poll_margin = 0ms;
  t.qr_timeout = 300ms;
  t.send_timeout = 300ms;
  auto c = client("tok", "", t);
  // The held poll ends at the clamped window: the same cursor comes back, with no messages.
  auto empty = run(c.get_updates("cur-7", 0));
  ASSERT_TRUE(empty) << empty.error().full();
  EXPECT_TRUE(empty->msgs.empty());
  EXPECT_EQ(empty->get_updates_buf, "cur-7");
  EXPECT_EQ(empty->longpolling_timeout_ms, 1000u);

  server_.script("/ilink/bot/get_qrcode_status", {.body = R"({"status":"scaned"})", .delay = 1000ms});
  auto wait = run(c.poll_qr_status("q"));
  ASSERT_TRUE(wait) << wait.error().full();
  EXPECT_EQ(wait->status, "wait");

  server_.script("/ilink/bot/get_bot_qrcode", {.body = "{}", .delay = 1000ms});
  auto qr = run(c.fetch_qr_code());
  ASSERT_FALSE(qr);
  EXPECT_EQ(qr.error().outer(), "获取微信登录二维码失败");
  EXPECT_EQ(qr.error().chain().size(), 2u);

  // A body cut off by the deadline is a stream failure, not news.
  server_.script("/ilink/bot/get_qrcode_status",
                 {.body = R"({"status":"wait"})", .chunk_size = 2, .chunk_delay = 100ms});
  auto slow = run(c.poll_qr_status("q"));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().outer(), "读取微信扫码状态失败");
}

TEST_F(FakeServerTest, StopFlagAbandonsAHeldPoll) {
  auto c = client();
  StopFlag stop{false};
  std::thread setter([&] {
    server_.wait_for_requests(1, 5000ms);
    request_stop(stop);
  });
  auto r = run(c.get_updates("", 60000, &stop));
  setter.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outer(), "微信长轮询请求失败");
}

TEST(QrSvgTest, DecodesToTheContent) {
  const std::string content = "https://liteapp.weixin.qq.com/q/7GiQu1?qrcode=0123456789abcdef&bot_type=3";
  auto svg = render_qr_svg("  " + content + "\n");
  ASSERT_TRUE(svg) << svg.error().full();
  EXPECT_EQ(*svg, render_qr_svg(content).value());
  EXPECT_NE(svg->find("#111827"), std::string::npos);
  EXPECT_NE(svg->find("#ffffff"), std::string::npos);

  TempDir dir;
  std::ofstream(dir / "qr.svg") << *svg;
  auto png = process::run(process::Command("/usr/bin/rsvg-convert").args({"-o", (dir / "qr.png").string(), (dir / "qr.svg").string()}));
  ASSERT_TRUE(png && png->status.success()) << (png ? png->err : png.error());
  auto decoded = process::run(process::Command("/usr/bin/zbarimg").args({"--raw", "-q", (dir / "qr.png").string()}));
  ASSERT_TRUE(decoded && decoded->status.success()) << (decoded ? decoded->err : decoded.error());
  EXPECT_EQ(decoded->out, content + "\n");

  // A version 1 code (21 modules) plus the quiet zone: 29 modules of ceil(320 / 29) = 12 pixels.
  auto small = render_qr_svg("1").value();
  EXPECT_NE(small.find(R"(width="348" height="348")"), std::string::npos) << small.substr(0, 200);
  EXPECT_EQ(render_qr_svg(std::string(8000, 'x')).error().outer(), "无法编码微信登录二维码");
}

}  // namespace
}  // namespace oxtaven::connect::weixin

namespace oxtaven::connect::weixin {
namespace {

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void write_line(int fd, const std::string& line) {
  std::string text = line + "\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(FakeIlinkProgramTest, ServesAnotherProcessScriptedByItsInput) {
  auto child = process::spawn(process::Command(OXTAVEN_FAKE_ILINK),
                              {.in = process::Stdio::Pipe, .out = process::Stdio::Pipe, .err = process::Stdio::Inherit});
  ASSERT_TRUE(child) << child.error();
  auto hello = nlohmann::json::parse(read_line(child->stdout_pipe().get()));
  ScopedEnv resolve(http::kTestResolveEnv, hello["resolve"].get<std::string>());
  ScopedEnv ca(http::kTestCaFileEnv, hello["caFile"].get<std::string>());
  auto c = WeixinClient::create(hello["baseUrl"].get<std::string>(), "tok", "").value();

  write_line(child->stdin_pipe().get(), R"({"inject": {"from_user_id": "u9", "message_id": 3}})");
  auto updates = run(c.get_updates("", 35000));
  ASSERT_TRUE(updates) << updates.error().full();
  ASSERT_EQ(updates->msgs.size(), 1u);
  EXPECT_EQ(updates->msgs[0].dedup_key(), "u9|3|0|0|");

  write_line(child->stdin_pipe().get(), R"({"script": "/ilink/bot/sendmessage", "status": 502})");
  EXPECT_EQ(run(c.send_text_chunks("u9", "ctx", "hi")).error().outer(), "发送微信回复失败：HTTP 502 Bad Gateway");
  write_line(child->stdin_pipe().get(), R"({"requests": true})");
  auto recorded = nlohmann::json::parse(read_line(child->stdout_pipe().get()));
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[1]["target"], "/ilink/bot/sendmessage");
  auto status = child->wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
}

}  // namespace
}  // namespace oxtaven::connect::weixin
