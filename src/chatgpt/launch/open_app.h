#pragma once
// Opening the installed ChatGPT/Codex app in Chinese and waiting until one of its windows is on
// screen.
//
// A fresh start gets the Chinese settings first, then `open -a <bundle> --args --lang=zh-CN
// --remote-debugging-address=127.0.0.1 --remote-debugging-port=<port>` with a free loopback port,
// and a detached thread of its own injects the Chinese locale over that port. The port is kept in
// the launch record (process-wide, empty at start), so opening the same app again while it runs
// repeats the injection; an app this process did not start with a port is only brought to the
// front.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace oxtaven::app_preparation {

// The answer of `open_codex_app`. The injection's outcome is never waited for, so
// `localizationReady` is always false.
struct OpenResult {
  bool opened = true;
  bool localization_ready = false;
  nlohmann::ordered_json to_json() const;  // {"opened", "localizationReady"}
};

struct WindowWaitTimings {
  std::chrono::milliseconds limit{300'000};  // from the start of the wait
  std::chrono::milliseconds step{250};       // between looks at the window list
};

// Waits until a normal-layer on-screen window belongs to a process whose executable lies inside
// the bundle (resolved again on every look). The first look is immediate; the last pause is cut
// to the time left. Errors: "无法检查 ChatGPT 安装目录" (the bundle cannot be resolved),
// "暂时无法检查 ChatGPT 窗口" (the system gives no window list),
// "ChatGPT 已收到打开请求，但尚未显示窗口，请稍后重试" (time is up).
Status wait_for_window(const std::filesystem::path& bundle, WindowWaitTimings timings = {});

}  // namespace oxtaven::app_preparation

namespace oxtaven::commands {

// Body of `open_codex_app` (its relay argument is not used). Sequence: CC Switch stop (its text);
// detection ("没有找到已安装的 ChatGPT 应用"); the running test; for a stopped app the Chinese
// settings (a failure is ignored), a free port and the launch record; `open` (run_command's text;
// no injection then); the injection thread; the window wait (its text).
Result<app_preparation::OpenResult> open_codex_app_blocking(app_preparation::WindowWaitTimings timings = {});

// A free TCP port on 127.0.0.1 as the system hands it out, the listener closed again at once;
// nothing when none can be bound.
std::optional<std::uint16_t> free_loopback_port();

#ifdef OXTAVEN_TEST_HOOKS
// Test seams for the launch; an empty member keeps the real behaviour.
struct LaunchHooks {
  // Called on the opening thread in place of starting the injection thread.
  std::function<void(const std::filesystem::path& bundle, std::uint16_t port)> start_injection;
  // Called in place of free_loopback_port().
  std::function<std::optional<std::uint16_t>()> choose_port;
};

// While alive, the launch uses `hooks`; the previous hooks come back when dropped.
class ScopedLaunchHooks {
 public:
  explicit ScopedLaunchHooks(LaunchHooks hooks);
  ~ScopedLaunchHooks();
  ScopedLaunchHooks(const ScopedLaunchHooks&) = delete;
  ScopedLaunchHooks& operator=(const ScopedLaunchHooks&) = delete;

 private:
  LaunchHooks previous_;
};

// Empties the launch record, as at the program's start.
void clear_launch_record_for_tests();
#endif

}  // namespace oxtaven::commands
