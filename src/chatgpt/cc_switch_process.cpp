#include "chatgpt/cc_switch_process.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "engine/sys.h"
#include "platform/process_list.h"

namespace oxtaven::cc_switch_process {

namespace {

constexpr std::string_view kStillRunning = "无法结束 CC Switch，请彻底退出后重试";

bool is_cc_switch_path(std::string_view path) {
  constexpr std::string_view kMarker = ".app/Contents/MacOS/";
  constexpr std::string_view kBundleStem = "CC Switch";
  auto at = path.find(kMarker);
  if (at == std::string_view::npos || at < kBundleStem.size()) return false;
  if (path.substr(at - kBundleStem.size(), kBundleStem.size()) != kBundleStem) return false;
  auto slash = path.rfind('/');
  std::string_view last = path.substr(slash + 1);
  return last == "CC Switch" || last == "cc-switch";
}

}  // namespace

std::optional<std::uint32_t> mac_process_pid(std::string_view line) {
  auto pieces = split_unicode_whitespace(line);
  if (pieces.empty()) return std::nullopt;
  std::string_view token = pieces.front();
  auto value = codex_mac_engine::sys::parse_u64(token);
  if (!value || *value > UINT32_MAX) return std::nullopt;
  std::string_view rest = line.substr(static_cast<std::size_t>(token.data() + token.size() - line.data()));
  if (!is_cc_switch_path(trim_unicode(rest))) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

Result<std::vector<std::uint32_t>> running_processes() {
  process::Command command(tools::path(tools::Tool::Ps));
  command.args({"-axo", "pid=,comm="});
  auto output = process::run(command, {.timeout = tools::deadline(tools::Tool::Ps)});
  if (!output) return fail("检查 CC Switch 进程失败: " + output.error());
  if (!output->succeeded()) return fail("检查 CC Switch 进程失败");

  std::string text = utf8_lossy(output->out);
  const auto own = static_cast<std::uint32_t>(::getpid());
  std::vector<std::uint32_t> pids;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    auto pid = mac_process_pid(line);
    if (!pid || *pid == own) continue;
    // Another user's process is not ours to stop, and one whose executable was deleted no longer
    // runs CC Switch from that path.
    if (!platform::user_process_executable(static_cast<pid_t>(*pid))) continue;
    pids.push_back(*pid);
  }
  return pids;
}

Status stop_before_chatgpt_operation(Timings timings) {
  const auto deadline = std::chrono::steady_clock::now() + timings.deadline;
  auto listed = running_processes();
  if (!listed) return fail(std::move(listed.error()));
  while (!listed->empty()) {
    for (std::uint32_t pid : *listed) {
      process::Command command(tools::path(tools::Tool::Kill));
      command.arg("-9").arg(std::to_string(pid));
      process::RunOptions streams{.in = process::Stdio::Inherit,
                                  .out = process::Stdio::Inherit,
                                  .err = process::Stdio::Inherit,
                                  .timeout = tools::deadline(tools::Tool::Kill)};
      auto killed = process::run(command, streams);
      if (!killed) return fail("结束 CC Switch 失败: " + killed.error());
      if (killed->succeeded()) continue;
      // A failed kill is fine when the process has just gone by itself.
      auto again = running_processes();
      if (!again) return fail(std::move(again.error()));
      if (std::find(again->begin(), again->end(), pid) != again->end()) return fail(std::string(kStillRunning));
    }
    if (std::chrono::steady_clock::now() >= deadline) return fail(std::string(kStillRunning));
    std::this_thread::sleep_for(timings.pause);
    listed = running_processes();
    if (!listed) return fail(std::move(listed.error()));
  }
  return {};
}

}  // namespace oxtaven::cc_switch_process
