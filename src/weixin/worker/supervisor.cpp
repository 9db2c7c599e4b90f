#include "weixin/worker/supervisor.h"

#include <optional>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/timings.h"
#include "weixin/secret_mask.h"
#include "weixin/stop_watch.h"

namespace oxtaven::connect {

using namespace boost::asio::experimental::awaitable_operators;

SupervisorTimings SupervisorTimings::current() {
  SupervisorTimings t;
  apply_timing_override("final_hold", t.final_hold);
  apply_timing_override("supervisor_stop_check", t.stop_check);
  return t;
}

std::string redacted_chain(const ChainError& error, std::string_view token, std::string_view api_key) {
  std::string text = error.full();
  text = mask_secret(std::move(text), token, "[redacted]");
  text = mask_secret(std::move(text), api_key, "[redacted]");
  // Cut only once both are masked, so no part of a secret is left at the cut.
  return shown_text(text);
}

namespace worker {

boost::asio::awaitable<void> supervise_weixin_connect(WeixinConnectConfig config, StopFlag& stop,
                                                      StatusHolder& status, std::string token,
                                                      std::string api_key, WorkerStages stages,
                                                      SupervisorTimings timings) {
  std::optional<ChainError> failure;
  auto started = co_await (stages.start_app_server(config) || wait_for_stop(stop, timings.stop_check));
  if (started.index() == 1) {
    failure.emplace("微信连接已停止");
  } else if (auto& child = std::get<0>(started); !child) {
    failure = std::move(child.error());
  } else {
    auto ended = co_await stages.run_loop(std::move(*child), config, stop, status);
    if (!ended) failure = std::move(ended.error());
  }
  if (failure) {
    std::string text = redacted_chain(*failure, token, api_key);
    (void)status.with([&](WeixinConnectStatus& s) {
      s.state = "error";
      s.message = std::move(text);
    });
  }
  if (!stop_requested(stop)) {
    boost::asio::steady_timer hold(co_await boost::asio::this_coro::executor, timings.final_hold);
    co_await (hold.async_wait(boost::asio::use_awaitable) || wait_for_stop(stop, timings.stop_check));
  }
}

}  // namespace worker
}  // namespace oxtaven::connect
