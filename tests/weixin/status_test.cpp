#include "weixin/status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "weixin/secret_mask.h"
#include "weixin/stop_watch.h"

namespace oxtaven::connect {
namespace {

TEST(StatusTest, DefaultAndJson) {
  auto d = WeixinConnectStatus::defaults();
  EXPECT_EQ(status_to_json(d),
            R"({"state":"stopped","message":"微信连接未启动。","canStart":true,"accountId":"","hasToken":false,)"
            R"("lastPeerId":"","lastMessageAtMs":0,"processedMessages":0})");
  WeixinConnectStatus s;
  s.state = "running";
  s.lastMessageAtMs = 18446744073709551615u;
  EXPECT_EQ(read_status_json(status_to_json(s) + "\n").value(), s);
  EXPECT_TRUE(read_status_json(R"({"state":"x","message":"","canStart":true,"accountId":"","hasToken":false,)"
                               R"("lastPeerId":"","lastMessageAtMs":0,"processedMessages":0,"more":1})"));
  EXPECT_EQ(read_status_json(R"({"state":"x"})").error(), "missing field `message` at line 1 column 13");
  EXPECT_EQ(read_status_json("[]").error(),
            "invalid type: sequence, expected struct WeixinConnectStatus at line 1 column 0");
  EXPECT_EQ(read_status_json(R"({"state":"x","state":"x"})").error(), "duplicate field `state` at line 1 column 20");
}

TEST(StatusTest, CountSaturates) {
  WeixinConnectStatus s;
  count_processed(s);
  EXPECT_EQ(s.processedMessages, 1u);
  s.processedMessages = std::numeric_limits<std::uint64_t>::max();
  count_processed(s);
  EXPECT_EQ(s.processedMessages, std::numeric_limits<std::uint64_t>::max());
}

TEST(StatusTest, NowMs) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  auto now = now_ms();
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  EXPECT_LT(now, static_cast<std::uint64_t>(before) + 60000);
}

TEST(StopWatchTest, CompletesOnceTheFlagIsSet) {
  boost::asio::io_context io;
  StopFlag flag{false};
  bool loop_done = false, supervisor_done = false;
  boost::asio::co_spawn(io, wait_for_stop(flag, std::chrono::milliseconds(5)), [&](std::exception_ptr) { loop_done = true; });
  boost::asio::co_spawn(io, worker::wait_for_stop(flag, std::chrono::milliseconds(5)),
                        [&](std::exception_ptr) { supervisor_done = true; });
  io.run_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(loop_done || supervisor_done);
  request_stop(flag);
  io.run();
  EXPECT_TRUE(loop_done && supervisor_done);

  // An already set flag completes without waiting for a period.
  boost::asio::io_context again;
  bool at_once = false;
  boost::asio::co_spawn(again, wait_for_stop(flag, std::chrono::hours(1)), [&](std::exception_ptr) { at_once = true; });
  again.run();
  EXPECT_TRUE(at_once);
}

TEST(StatusHolderTest, BrokenHolderRefuses) {
  StatusHolder holder;
  EXPECT_TRUE(holder.with([](WeixinConnectStatus& s) { s.state = "running"; }));
  EXPECT_THROW(holder.with([](WeixinConnectStatus&) { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_FALSE(holder.with([](WeixinConnectStatus& s) { return s; }));
}

TEST(SecretMaskTest, RawAndTrimmedForms) {
  EXPECT_EQ(mask_secret("key= tok | tok | tokx", " tok ", "[redacted]"), "key=[redacted]|[redacted]| [redacted]x");
  EXPECT_EQ(mask_secret("a  b", "", "[x]"), "a  b");
  EXPECT_EQ(mask_secret("a  b", "  ", "[x]"), "a  b");
  EXPECT_EQ(mask_secret("kkk", "k", "k"), "kkk");
  // Occurrences are taken left to right without overlapping, also where the secret repeats itself.
  EXPECT_EQ(mask_secret("aaaaa", "aa", "[x]"), "[x][x]a");
  EXPECT_EQ(mask_secret("abababcabab", "ababc", "[x]"), "ab[x]abab");
  EXPECT_EQ(mask_secret("tok", "tokens", "[x]"), "tok");
}

TEST(SecretMaskTest, CostIsLinearInTheText) {
  // 8 MiB of back-to-back secrets, and a long secret that almost matches everywhere: replacing
  // in place or searching naively would take minutes here.
  const std::string secret = "tk";
  std::string text;
  for (int i = 0; i < (4 << 20); ++i) text += secret;
  const std::string near = std::string(16383, 'a') + "b";
  const std::string plain(8 << 20, 'a');
  const auto began = std::chrono::steady_clock::now();
  const std::string masked = mask_secret(text, secret, "[redacted]");
  const std::string untouched = mask_secret(plain, near, "[redacted]");
  // A quadratic pass takes minutes; the bound leaves room for a sanitizer build on a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  EXPECT_EQ(masked.size(), (4u << 20) * std::string("[redacted]").size());
  EXPECT_EQ(untouched, plain);
}

}  // namespace
}  // namespace oxtaven::connect
