#pragma once
// The plumbing of task commands: detached coroutines on the runtime's io_context, the hop of a
// blocking body to the pool, and the text a failed job answers. Included only by the table's
// row files, to keep Asio's templates out of everything else.
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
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

// The coroutine run on the pool. Coroutines here are plain function templates, never lambdas:
// g++ 12 mishandles the captures of lambda coroutines.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_job(F f) {
  co_return f();
}

// Runs `f` on the blocking pool and resumes with its value; what `f` throws is rethrown here.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_pool(Runtime& runtime, F f) {
  // One step per statement: g++ 12 mishandles temporaries inside a co_await operand.
  auto job = run_job(std::move(f));
  auto spawned = boost::asio::co_spawn(runtime.pool(), std::move(job), boost::asio::use_awaitable);
  auto value = co_await std::move(spawned);
  co_return value;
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
