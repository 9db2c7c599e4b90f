#pragma once
// The helper daemon's main loop: it polls the agent settings file every 500 ms and runs the
// reconciliation when the file's bytes change, about a second after a burst of network changes
// settles, and at least every 30 seconds.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace oxtaven::locale_helper {

struct DaemonTimings {
  std::chrono::milliseconds pass{500};     // sleep after every pass
  std::chrono::milliseconds settle{1000};  // quiet time after the last network change
  std::chrono::milliseconds period{30000}; // longest time between two runs
};

// Monotonic time and sleeping; tests drive a fake one.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  void sleep(std::chrono::milliseconds duration) override;
};

// An unbounded channel of empty messages from the network watcher to the loop. post() never
// blocks; take_all() empties it without waiting.
class NetworkEvents {
 public:
  void post();
  // True when at least one message was waiting.
  bool take_all();

 private:
  std::mutex mutex_;
  std::size_t pending_ = 0;
};

// Runs one reconciliation with the file's host and switch; its outcome is not used.
using SyncFn = std::function<void(const std::string& host, bool enabled)>;

class DaemonLoop {
 public:
  DaemonLoop(std::filesystem::path agent_file, SyncFn sync, NetworkEvents& events, Clock& clock,
             DaemonTimings timings = {});

  // One pass, its closing sleep included. Returns true when the pass ran (whether or not the
  // file held a usable host).
  bool pass();
  [[noreturn]] void run();

 private:
  std::optional<std::string> read_agent_file() const;
  void act_on(const std::string& content);

  std::filesystem::path agent_file_;
  SyncFn sync_;
  NetworkEvents& events_;
  Clock& clock_;
  DaemonTimings timings_;
  std::optional<std::string> previous_;
  std::chrono::steady_clock::time_point last_run_;
  std::optional<std::chrono::steady_clock::time_point> last_event_;
};

}  // namespace oxtaven::locale_helper
