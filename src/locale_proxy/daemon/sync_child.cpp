#include "locale_proxy/daemon/sync_child.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/file_lock.h"
#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "base/timings.h"
#include "locale_proxy/proxy_state.h"
#include "platform/process_list.h"

namespace oxtaven::locale_helper {
namespace {

// A reconciliation's own steps carry time-outs; this only makes sure that a run which hangs
// anyway is ended (with every tool it started) and the loop goes on. In test builds
// OXTAVEN_TEST_TIMINGS may shorten it ("sync_run_limit").
std::chrono::milliseconds longest_run() {
  std::chrono::milliseconds limit = std::chrono::minutes(5);
  apply_timing_override("sync_run_limit", limit);
  return limit;
}
// Its standard error holds one line of its own; a program that writes more is cut off.
constexpr std::size_t kLongestErrorText = 4096;

Result<process::Output> run_sync(const std::filesystem::path& program, std::initializer_list<std::string_view> args,
                                 std::chrono::milliseconds timeout) {
  process::Command command(program);
  command.args(args);
  return process::run(command, {.in = process::Stdio::Null,
                                .out = process::Stdio::Null,
                                .err = process::Stdio::Pipe,
                                .timeout = timeout,
                                .output_limit = kLongestErrorText});
}

// How a run that did not succeed ended, in words.
std::string ending_text(const process::Output& output) {
  if (output.timed_out) return "中文网络同步程序超时，已被结束";
  // Past the limit of its standard error it was ended here: its own words tell more.
  if (!output.limit_exceeded && output.status.signal()) return "中文网络同步程序异常结束：" + output.status.display();
  std::string line(trim_unicode(utf8_lossy(utf8_prefix(output.err, kLongestErrorText))));
  if (!line.empty()) return line;
  return "中文网络同步失败：" + output.status.display();
}

}  // namespace

std::optional<std::filesystem::path> sync_program() {
  auto exe = platform::running_executable();
  if (!exe) return std::nullopt;
  return macos_proxy_runtime::sync_program_beside(*exe);
}

Status check_sync_program(const std::optional<std::filesystem::path>& program) {
  auto verdict = macos_proxy_runtime::check_sync_program(program);
  if (verdict.check != macos_proxy_runtime::SyncProgramCheck::Runs) return fail(std::move(verdict.text));
  return {};
}

SyncRun sync_in_child(const std::filesystem::path& program, const std::string& host, bool enabled) {
  auto output = run_sync(program, {host, enabled ? "on" : "off"}, longest_run());
  if (!output) return {SyncRun::Outcome::NotStarted, std::string(kSyncCannotStart) + output.error()};
  if (output->succeeded() && !output->timed_out) return {};
  return {SyncRun::Outcome::Failed, ending_text(*output)};
}

void record_failed_sync(const std::filesystem::path& folder, std::string_view text) {
  auto lock = FileLock::acquire(folder / macos_proxy_runtime::kLockFileName);
  if (!lock) return;
  const std::string record =
      nlohmann::json{{"failed", text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  (void)write_file_atomic(folder / macos_proxy_runtime::kStatusFileName, record, 0600);
}

}  // namespace oxtaven::locale_helper
