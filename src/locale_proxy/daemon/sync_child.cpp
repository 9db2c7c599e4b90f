#include "locale_proxy/daemon/sync_child.h"

#include <chrono>

#include "base/process.h"
#include "platform/process_list.h"

namespace oxtaven::locale_helper {
namespace {

// A reconciliation's own steps carry time-outs; this only makes sure that a run which hangs
// anyway is ended and the loop goes on.
constexpr std::chrono::minutes kLongestRun{5};

}  // namespace

std::optional<std::filesystem::path> sync_program() {
  auto exe = platform::running_executable();
  if (!exe) return std::nullopt;
  return exe->parent_path() / kSyncProgramName;
}

void sync_in_child(const std::filesystem::path& program, const std::string& host, bool enabled) {
  process::Command command(program);
  command.arg(host).arg(enabled ? "on" : "off");
  (void)process::run(command, {.in = process::Stdio::Null,
                               .out = process::Stdio::Null,
                               .err = process::Stdio::Null,
                               .timeout = kLongestRun});
}

}  // namespace oxtaven::locale_helper
