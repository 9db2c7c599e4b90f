// Waiting for a window of the launched app.
#include <thread>

#include "base/path_inside.h"
#include "base/text.h"
#include "chatgpt/launch/open_app.h"
#include "platform/process_list.h"
#include "platform/window_list.h"

namespace oxtaven::app_preparation {

namespace fs = std::filesystem;

namespace {

bool window_of_bundle(const platform::WindowInfo& window, const fs::path& bundle) {
  if (window.layer != 0 || !window.owner_pid) return false;
  auto exe = platform::user_process_executable(*window.owner_pid);
  return exe && is_valid_utf8(*exe) && path_lies_inside(fs::path(*exe), bundle);
}

}  // namespace

Status wait_for_window(const fs::path& bundle, WindowWaitTimings timings) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timings.limit;
  for (;;) {
    std::error_code ec;
    fs::path canonical = fs::canonical(bundle, ec);
    if (ec) return fail("无法检查 ChatGPT 安装目录");
    auto windows = platform::on_screen_windows();
    if (!windows) return fail("暂时无法检查 ChatGPT 窗口");
    for (const auto& window : *windows) {
      if (window_of_bundle(window, canonical)) return {};
    }
    auto now = Clock::now();
    if (now >= deadline) return fail("ChatGPT 已收到打开请求，但尚未显示窗口，请稍后重试");
    std::this_thread::sleep_for(std::min<Clock::duration>(timings.step, deadline - now));
  }
}

}  // namespace oxtaven::app_preparation
