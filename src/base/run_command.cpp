#include "base/run_command.h"

#include "base/text.h"

namespace oxtaven::commands {

Status run_command(const process::Command& command, std::chrono::milliseconds deadline) {
  auto output = process::run(command, process::RunOptions{.timeout = deadline});
  if (!output) return fail(std::move(output.error()));
  if (output->succeeded()) return {};
  // Its own status says nothing then: it may have exited with 0 while what it started held its
  // output open past the deadline.
  if (output->timed_out) return fail("命令没有在限定时间内结束");
  std::string decoded = utf8_lossy(output->err);
  std::string_view message = trim_unicode(decoded);
  if (message.empty()) return fail("命令退出状态: " + output->status.display());
  return fail(std::string(message));
}

}  // namespace oxtaven::commands
