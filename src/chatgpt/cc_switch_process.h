#pragma once
// Stops CC Switch before every operation that changes the ChatGPT/Codex app or the Codex
// configuration: every running CC Switch process of the current user is killed (SIGKILL) and the
// call waits until none is left.
//
// CC Switch is recognised only by its executable's path as `ps -axo pid=,comm=` prints it: the
// bundle folder ends in "CC Switch.app" and the executable is named "CC Switch" or "cc-switch".
// Another user's process is never listed: it cannot be stopped by us and must not block this
// user. This program's own process is never listed either.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oxtaven::cc_switch_process {

struct Timings {
  std::chrono::milliseconds deadline{5000};  // from the start of the call
  std::chrono::milliseconds pause{100};      // between passes
};

// Blocks for at most about the deadline plus the time of the tools it runs. Errors:
// "检查 CC Switch 进程失败: <system error>" / "检查 CC Switch 进程失败" when ps cannot start / fails;
// "结束 CC Switch 失败: <system error>" when kill cannot start;
// "无法结束 CC Switch，请彻底退出后重试" when a process survives its kill or the deadline passes.
Status stop_before_chatgpt_operation(Timings timings = {});

// The process ids of running CC Switch processes, in ps's order.
Result<std::vector<std::uint32_t>> running_processes();

// The process id of one ps output line when that line is a CC Switch process.
std::optional<std::uint32_t> mac_process_pid(std::string_view line);

}  // namespace oxtaven::cc_switch_process
