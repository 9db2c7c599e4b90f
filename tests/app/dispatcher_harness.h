#pragma once
// Drives the dispatcher headless: one call in, its answers out, on a small real runtime.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "app/dispatcher.h"
#include "app/runtime.h"
#include "app/task_lifecycle.h"
#include "fake_app_handle.h"

namespace oxtaven::testing {

struct Outcome {
  bool declined = false;
  bool ok = false;
  std::string text;  // the answer's JSON text, or the error text
  int answers = 0;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  if (o.declined) return os << "declined";
  return os << (o.ok ? "ok " : "error ") << o.text << " (" << o.answers << " answers)";
}

class DispatcherHarness {
 public:
  explicit DispatcherHarness(app::CommandBodies bodies,
                             app::Runtime::Sizes sizes = {.io_threads = 1, .pool = {.idle_keep = std::chrono::milliseconds(100)}})
      : runtime_(std::make_unique<app::Runtime>(sizes)),
        dispatcher_(std::make_unique<app::Dispatcher>(*runtime_, app_, std::move(bodies), state_)) {
    task_lifecycle::reset_for_tests();
  }
  ~DispatcherHarness() {
    // Tasks use the dispatcher's bodies: end them before the dispatcher goes.
    runtime_.reset();
    dispatcher_.reset();
    task_lifecycle::reset_for_tests();
  }

  struct Pending {
    std::mutex mutex;
    std::condition_variable cv;
    Outcome outcome;
  };

  // Dispatches without waiting; the answer lands in the returned record.
  std::shared_ptr<Pending> start(const std::string& name, const std::string& args_json = "{}") {
    auto pending = std::make_shared<Pending>();
    app::CommandCall call{name, nlohmann::json::parse(args_json), "main", [pending](bool ok, std::string text) {
                            std::lock_guard lock(pending->mutex);
                            pending->outcome.ok = ok;
                            pending->outcome.text = std::move(text);
                            ++pending->outcome.answers;
                            pending->cv.notify_all();
                          }};
    if (!dispatcher_->dispatch(call)) pending->outcome.declined = true;
    return pending;
  }

  static Outcome wait(const std::shared_ptr<Pending>& pending) {
    std::unique_lock lock(pending->mutex);
    pending->cv.wait_for(lock, std::chrono::seconds(20),
                         [&] { return pending->outcome.declined || pending->outcome.answers > 0; });
    return pending->outcome;
  }

  Outcome call(const std::string& name, const std::string& args_json = "{}") { return wait(start(name, args_json)); }

  FakeAppHandle& app() { return app_; }
  app::ShellState& state() { return state_; }
  app::Runtime& runtime() { return *runtime_; }
  // Ends the runtime now (its unfinished tasks are dropped).
  void drop_runtime() { runtime_.reset(); }

 private:
  FakeAppHandle app_;
  app::ShellState state_;
  std::unique_ptr<app::Runtime> runtime_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace oxtaven::testing
