#pragma once
// The plumbing of task commands: detached coroutines on the runtime's io_context, the hop of a
// blocking body to the pool, and the text a failed job answers. Included only by the table's
// row files, to keep Asio's templates out of everything else.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/command_bodies.h"
#include "app/reply.h"
#include "app/runtime.h"

namespace oxtaven::app::detail {

// What a row answers when its job or task fails (throws or is dropped): a prefix followed by the
// runtime's description of the failure, or a whole text alone.
struct FailedJob {
  std::string_view text;
  bool whole = false;
};
constexpr FailedJob prefix(std::string_view text) { return {text, false}; }
constexpr FailedJob whole(std::string_view text) { return {text, true}; }
// Rows whose table gives no text of their own: their bodies' texts, and this for a failed task.
inline constexpr FailedJob kGenericFailure = prefix("命令执行失败: ");

inline std::string failure_text(FailedJob failed, std::string_view description) {
  if (failed.whole) return std::string(failed.text);
  return std::string(failed.text) + std::string(description);
}

inline std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("task panicked: ") + e.what();
  } catch (...) {
    return "task panicked";
  }
}

inline constexpr std::string_view kCancelled = "task was cancelled";

// A blocking job: runs `body` with `hold` held, and releases it right after the body returns.
template <class Hold, class F>
struct HeldJob {
  Hold hold;
  F body;
  auto operator()() {
    [[maybe_unused]] Hold held = std::move(hold);
    return body();
  }
};

// Runs `f` on the blocking pool and resumes with its value; what `f` throws is rethrown here.
// The coroutine resumes on the io_context; if that has stopped, the coroutine is dropped.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_pool(Runtime& runtime, F f) {
  using T = std::invoke_result_t<F&>;
  using Signature = void(std::exception_ptr, std::optional<T>);
  auto initiate = [&runtime](auto handler, F job) {
    auto io = boost::asio::get_associated_executor(handler, runtime.io().get_executor());
    auto run = [handler = std::move(handler), job = std::move(job), io]() mutable {
      std::exception_ptr error;
      std::optional<T> value;
      try {
        value.emplace(job());
      } catch (...) {
        error = std::current_exception();
      }
      boost::asio::post(io, [handler = std::move(handler), error, value = std::move(value)]() mutable {
        std::move(handler)(error, std::move(value));
      });
    };
    if (!runtime.pool().post(std::move(run))) throw std::runtime_error("no thread for the blocking job");
  };
  // One step per statement: g++ 12 mishandles temporaries inside a co_await operand.
  auto operation = boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, Signature>(
      std::move(initiate), boost::asio::use_awaitable, std::move(f));
  auto value = co_await std::move(operation);
  co_return std::move(*value);
}

// Starts `task` detached on the io_context; its Answer is the call's answer. A task that throws
// answers the failed-job text with the exception's description; one dropped before it ends
// answers it with "task was cancelled".
inline void spawn_task(Runtime& runtime, Responder respond, FailedJob failed, boost::asio::awaitable<Answer> task) {
  Reply reply(std::move(respond), failure_text(failed, kCancelled));
  boost::asio::co_spawn(runtime.io(), std::move(task), [reply, failed](std::exception_ptr error, Answer answer) {
    if (error) {
      reply(fail(failure_text(failed, describe(error))));
    } else {
      reply(std::move(answer));
    }
  });
}

template <class Hold, class F>
boost::asio::awaitable<Answer> pool_task(Runtime& runtime, Hold hold, F body) {
  HeldJob<Hold, F> job{std::move(hold), std::move(body)};
  auto on_pool_job = on_pool(runtime, std::move(job));
  auto answer = co_await std::move(on_pool_job);
  co_return answer;
}

// A task whose whole work is one blocking body on the pool. `hold` (a task guard or nothing) is
// moved into the blocking job and released right after the body returns, so it covers exactly
// the run of the body even if the task waiting for the job is gone.
template <class Hold, class F>
void spawn_pool_task(Runtime& runtime, Responder respond, FailedJob failed, Hold hold, F body) {
  spawn_task(runtime, std::move(respond), failed, pool_task(runtime, std::move(hold), std::move(body)));
}

}  // namespace oxtaven::app::detail
