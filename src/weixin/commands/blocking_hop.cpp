#include "weixin/commands/blocking_hop.h"

namespace oxtaven::commands::weixin {

void BlockingJobs::start(std::move_only_function<void()> body) {
  std::unique_lock lock(mutex_);
  join_finished(lock);
  // The new thread records its own end under the lock, which is held until it is listed here.
  std::thread thread([this, body = std::move(body)]() mutable {
    body();
    body = nullptr;
    std::lock_guard done(mutex_);
    finished_.push_back(std::this_thread::get_id());
  });
  const auto id = thread.get_id();
  threads_.emplace(id, std::move(thread));
}

void BlockingJobs::shutdown() {
  std::map<std::thread::id, std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
    finished_.clear();
  }
  for (auto& [id, thread] : threads) thread.join();
}

void BlockingJobs::join_finished(std::unique_lock<std::mutex>& lock) {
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
  for (auto& thread : done) thread.join();  // each has left its body already
  lock.lock();
}

}  // namespace oxtaven::commands::weixin
