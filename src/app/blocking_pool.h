#pragma once
// The pool for blocking work. Every job gets a thread at once: an idle one when there is one,
// else a new one, so no number of slow bodies keeps another command waiting. A thread left idle
// for `idle_keep` ends, so the count of threads follows the number of jobs in flight.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace oxtaven::app {

struct BlockingPoolTimings {
  std::chrono::milliseconds idle_keep{10'000};
};

class BlockingPool {
 public:
  using Job = std::move_only_function<void()>;

  explicit BlockingPool(BlockingPoolTimings timings = {});
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  // Runs every job already posted to its end, then joins every thread.
  ~BlockingPool();

  // Any thread. Starts `job` now on an idle or a new thread; a job must not throw. When the
  // system refuses a new thread the job waits for a busy one; with no thread at all it is
  // dropped (what it holds is released) and the answer is false.
  bool post(Job job);

  // Threads alive now, running or idle.
  std::size_t threads() const;

 private:
  void work();
  void reap_finished(std::unique_lock<std::mutex>& lock);

  const BlockingPoolTimings timings_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
};

}  // namespace oxtaven::app
