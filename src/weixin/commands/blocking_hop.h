#pragma once
// Runs one blocking job (a keychain read, a short child process) on a thread of its own and
// resumes the awaiting coroutine on its executor, so the async runtime's threads never wait for
// it. What the job throws is rethrown to the awaiting coroutine; a thread that cannot be created
// throws std::system_error there as well.
//
// The threads belong to the execution context the coroutine runs on (BlockingJobs below), which
// joins them before it tears its scheduler down: a job that ends while the runtime shuts down
// still posts into a live context, and no thread outlives the context it posts to. The job itself
// is dropped before the hand-over, and the work guard travels with the posted handler, so once the
// result is handed over the thread only unwinds the post call.
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace oxtaven::commands::weixin {

// The blocking jobs of one execution context: each on a thread of its own, all joined when the
// context shuts down (before its scheduler goes), and finished ones joined as new ones start.
class BlockingJobs : public boost::asio::execution_context::service {
 public:
  using key_type = BlockingJobs;
  static inline boost::asio::execution_context::id id;

  explicit BlockingJobs(boost::asio::execution_context& context) : service(context) {}
  ~BlockingJobs() override { shutdown(); }

  // Starts `body` now on a new thread. Throws std::system_error when there is none.
  void start(std::move_only_function<void()> body);

 private:
  void shutdown() override;
  void join_finished(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
};

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(F f) {
  using T = std::invoke_result_t<F&>;
  using Signature = void(std::exception_ptr, std::optional<T>);
  auto initiate = [](auto handler, F job) {
    auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
    auto& context = boost::asio::query(work.get_executor(), boost::asio::execution::context);
    auto body = [handler = std::move(handler), job = std::move(job), work = std::move(work)]() mutable {
      std::exception_ptr error;
      std::optional<T> value;
      try {
        value.emplace(job());
      } catch (...) {
        error = std::current_exception();
      }
      { [[maybe_unused]] F done = std::move(job); }
      auto executor = work.get_executor();
      boost::asio::post(executor, [handler = std::move(handler), work = std::move(work), error,
                                   value = std::move(value)]() mutable {
        work.reset();
        std::move(handler)(error, std::move(value));
      });
    };
    boost::asio::use_service<BlockingJobs>(context).start(std::move(body));
  };
  // One step per statement: g++ 12 mishandles temporaries inside a co_await operand.
  auto operation = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, Signature>(
      std::move(initiate), boost::asio::use_awaitable, std::move(f));
  auto value = co_await std::move(operation);
  co_return std::move(*value);
}

}  // namespace oxtaven::commands::weixin
