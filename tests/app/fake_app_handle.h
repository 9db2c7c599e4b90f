#pragma once
// An AppHandle for headless tests: events and main-thread posts are recorded.
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.h"

namespace oxtaven::testing {

class FakeAppHandle : public app::AppHandle {
 public:
  void emit_json(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }
  bool post_main(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    return true;
  }
  void* native_window(std::string_view) override { return nullptr; }

  // Runs what was posted so far, as the main loop would.
  std::size_t run_posted() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(posted_);
    }
    for (auto& t : tasks) t();
    return tasks.size();
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace oxtaven::testing
