#include "app/mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace oxtaven::app {
namespace {

TEST(ModeChoice, OnlyTheWholeFirstArgumentCounts) {
  struct Case {
    std::vector<const char*> argv;
    Mode mode;
  };
  const Case cases[] = {
      {{"oxtaven"}, Mode::Window},
      {{"oxtaven", "--oxtaven-weixin-worker-v1"}, Mode::WeixinWorker},
      {{"oxtaven", "--oxtaven-weixin-worker-v1", "--anything", "else"}, Mode::WeixinWorker},
      {{"oxtaven", "--oxtaven-sync-chatgpt-proxy"}, Mode::ProxySync},
      {{"oxtaven", "--oxtaven-sync-chatgpt-proxy", "--oxtaven-weixin-worker-v1"}, Mode::ProxySync},
      {{"oxtaven", "--other", "--oxtaven-weixin-worker-v1"}, Mode::Window},
      {{"oxtaven", "--oxtaven-sync-chatgpt-proxyx"}, Mode::Window},
      {{"oxtaven", "--oxtaven-weixin-worker-v"}, Mode::Window},
      {{"oxtaven", "--OXTAVEN-WEIXIN-WORKER-V1"}, Mode::Window},
      {{"oxtaven", ""}, Mode::Window},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_mode(static_cast<int>(c.argv.size()), c.argv.data()), c.mode)
        << (c.argv.size() > 1 ? c.argv[1] : "(none)");
  }
}

}  // namespace
}  // namespace oxtaven::app
