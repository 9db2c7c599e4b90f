#pragma once
// Runs one blocking job (a keychain read, a short child process) on a thread of its own and
// resumes the awaiting coroutine on its executor, so the async runtime's threads never wait for
// it. What the job throws is rethrown to the awaiting coroutine; a thread that cannot be created
// throws std::system_error there as well.
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace oxtaven::commands::weixin {

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(F f) {
  using T = std::invoke_result_t<F&>;
  using Signature = void(std::exception_ptr, std::optional<T>);
  auto initiate = [](auto handler, F job) {
    auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
    std::thread([handler = std::move(handler), job = std::move(job), work = std::move(work)]() mutable {
      std::exception_ptr error;
      std::optional<T> value;
      try {
        value.emplace(job());
      } catch (...) {
        error = std::current_exception();
      }
      auto executor = work.get_executor();
      boost::asio::post(executor, [handler = std::move(handler), error, value = std::move(value)]() mutable {
        std::move(handler)(error, std::move(value));
      });
      work.reset();
    }).detach();
  };
  // One step per statement: g++ 12 mishandles temporaries inside a co_await operand.
  auto operation = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, Signature>(
      std::move(initiate), boost::asio::use_awaitable, std::move(f));
  auto value = co_await std::move(operation);
  co_return std::move(*value);
}

}  // namespace oxtaven::commands::weixin
