#pragma once
// A window list for tests in place of the system's: scripted windows, or one on-screen window for
// every current-user process whose executable lies inside a folder. Header-only.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "base/path_inside.h"
#include "platform/process_list.h"
#include "platform/window_list.h"

namespace oxtaven::testing {

class FakeWindowList {
 public:
  FakeWindowList() = default;

  // Scripted windows; nothing stands for "the system gives no list".
  void set(std::optional<std::vector<platform::WindowInfo>> windows) {
    std::lock_guard lock(mutex_);
    windows_ = std::move(windows);
    folder_.reset();
  }
  // A layer-0 window for each process running from inside `folder` (looked up at every query).
  void show_processes_inside(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
  }
  // How many times the list was asked for.
  int queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
  }

 private:
  std::optional<std::vector<platform::WindowInfo>> list() {
    std::lock_guard lock(mutex_);
    ++queries_;
    if (!folder_) return windows_;
    std::vector<platform::WindowInfo> out;
    std::error_code ec;
    auto folder = std::filesystem::canonical(*folder_, ec);
    if (auto processes = platform::list_user_processes(); processes && !ec) {
      for (const auto& p : *processes)
        if (path_lies_inside(p.executable, folder)) out.push_back({0, static_cast<std::int32_t>(p.pid)});
    }
    return out;
  }

  mutable std::mutex mutex_;
  std::optional<std::vector<platform::WindowInfo>> windows_ = std::vector<platform::WindowInfo>{};
  std::optional<std::filesystem::path> folder_;
  int queries_ = 0;
  platform::ScopedWindowList scope_{[this] { return list(); }};
};

}  // namespace oxtaven::testing
