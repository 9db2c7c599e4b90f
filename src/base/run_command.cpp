#include "base/run_command.h"

#include "base/text.h"

namespace oxtaven::commands {

Status run_command(const process::Command& command, std::chrono::milliseconds deadline) {
  auto output = process::run(command, process::RunOptions{.timeout = deadline});
  if (!output) return fail(std::move(output.error()));
  if (output->status.success()) return {};
  std::string decoded = utf8_lossy(output->err);
  std::string_view message = trim_unicode(decoded);
  if (message.empty()) return fail("命令退出状态: " + output->status.display());
  return fail(std::string(message));
}

}  // namespace oxtaven::commands
