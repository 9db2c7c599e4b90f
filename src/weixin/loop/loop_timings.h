#pragma once
// Every wait of the worker's message loop and of message processing, with the production values.
#include <chrono>

#include "weixin/app_server/app_server_client.h"
#include "weixin/ilink_client.h"

namespace oxtaven::connect {

struct LoopTimings {
  std::chrono::milliseconds stop_check{100};       // the loop's stop watcher: poll, notice, pause, replies
  std::chrono::milliseconds turn_stop_check{200};  // how often a running turn looks at the stop flag
  std::chrono::milliseconds poll_retry{2000};      // pause after a failed long poll
  std::chrono::milliseconds usage_timeout{5000};   // the whole usage call at the gateway
  std::chrono::milliseconds exec_timeout{600000};  // the `exec` fallback
  weixin::WeixinTimings ilink;
  app_server::AppServerTimings app_server;

  // Production values, or in test builds those of OXTAVEN_TEST_TIMINGS.
  static LoopTimings current();
};

}  // namespace oxtaven::connect
