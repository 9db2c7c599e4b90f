#include "weixin/stop_watch.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace oxtaven::connect {
namespace {

boost::asio::awaitable<void> poll_flag(const StopFlag& flag, std::chrono::milliseconds period) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  while (!stop_requested(flag)) {
    timer.expires_after(period);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace

boost::asio::awaitable<void> wait_for_stop(const StopFlag& flag, std::chrono::milliseconds period) {
  co_await poll_flag(flag, period);
}

namespace worker {
boost::asio::awaitable<void> wait_for_stop(const StopFlag& flag, std::chrono::milliseconds period) {
  co_await poll_flag(flag, period);
}
}  // namespace worker

}  // namespace oxtaven::connect
