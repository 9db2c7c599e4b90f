#pragma once
// The stop watchers the worker's parts race their operations against. Each completes once the
// stop flag reads true, checking it at once and then once per period, sleeping on a timer of the
// current executor (no thread is blocked).
//
// Racing: run the operation and the watcher together (Asio's `||` on awaitables); the first to
// finish decides and the other is cancelled at that moment.
#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "weixin/status.h"

namespace oxtaven::connect {

// Checks every 100 ms: the message loop and message processing.
boost::asio::awaitable<void> wait_for_stop(const StopFlag& flag,
                                           std::chrono::milliseconds period = std::chrono::milliseconds(100));

namespace worker {
// Checks every 50 ms: the supervisor.
boost::asio::awaitable<void> wait_for_stop(const StopFlag& flag,
                                           std::chrono::milliseconds period = std::chrono::milliseconds(50));
}  // namespace worker

}  // namespace oxtaven::connect
