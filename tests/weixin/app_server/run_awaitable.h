#pragma once
// Runs one awaitable of the app-server client to its end on a test's io_context. Other work on
// the context (a client's stderr reader) keeps running alongside and may outlive the call.
#include <exception>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace oxtaven::testing {

template <class T>
T run_awaitable(boost::asio::io_context& io, boost::asio::awaitable<T> work) {
  std::optional<T> out;
  std::exception_ptr thrown;
  bool done = false;
  // The results need not be default-constructible, so the value is stored by the coroutine.
  auto store = [](boost::asio::awaitable<T> w, std::optional<T>& slot) -> boost::asio::awaitable<void> {
    slot.emplace(co_await std::move(w));
  };
  boost::asio::co_spawn(io, store(std::move(work), out), [&](std::exception_ptr e) {
    thrown = e;
    done = true;
  });
  while (!done) {
    if (io.stopped()) io.restart();
    io.run_one();
  }
  if (thrown) std::rethrow_exception(thrown);
  return std::move(*out);
}

}  // namespace oxtaven::testing
