#include "app/blocking_pool.h"

#include <system_error>

namespace oxtaven::app {

BlockingPool::BlockingPool(BlockingPoolTimings timings) : timings_(timings) {}

BlockingPool::~BlockingPool() {
  std::map<std::thread::id, std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (auto& [id, thread] : threads) thread.join();
}

bool BlockingPool::post(Job job) {
  std::unique_lock lock(mutex_);
  reap_finished(lock);
  jobs_.push_back(std::move(job));
  // Each waiting job needs a thread of its own; idle threads take the first ones.
  if (jobs_.size() <= idle_) {
    wake_.notify_one();
    return true;
  }
  try {
    std::thread thread([this] { work(); });
    const auto id = thread.get_id();
    threads_.emplace(id, std::move(thread));
  } catch (const std::system_error&) {
    // No new thread: the job still runs when a busy thread comes free, unless there is none.
    if (threads_.empty()) {
      jobs_.pop_back();
      return false;
    }
  }
  return true;
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size() - finished_.size();
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job holds (a task guard) goes before the thread waits again
      lock.lock();
      continue;
    }
    if (stopping_) return;
    ++idle_;
    const bool woken = wake_.wait_for(lock, timings_.idle_keep, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!woken) break;
  }
  // Idle too long: give the thread back. Its std::thread is joined by a later post or the
  // destructor; this thread touches nothing after the lock is released.
  finished_.push_back(std::this_thread::get_id());
}

void BlockingPool::reap_finished(std::unique_lock<std::mutex>& lock) {
  if (finished_.empty()) return;
  std::vector<std::thread> done;
  for (auto id : finished_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    done.push_back(std::move(it->second));
    threads_.erase(it);
  }
  finished_.clear();
  lock.unlock();
  for (auto& thread : done) thread.join();  // each has left its loop already
  lock.lock();
}

}  // namespace oxtaven::app
