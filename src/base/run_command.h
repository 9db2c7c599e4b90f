#pragma once
// Runs one prepared command-line tool to its end and turns a failure into one text.
#include "base/error.h"
#include "base/process.h"

namespace oxtaven::commands {

// Standard input is the null device; output is collected and dropped on success. A tool still
// running at `deadline`, or whose output something it started still holds open then, is stopped
// (with everything it started) and fails with "命令没有在限定时间内结束", whatever its own status.
// Errors: the system's error text when the tool cannot start; on a failure exit, its standard
// error (lossy UTF-8, Unicode white space trimmed), or "命令退出状态: " and the displayed exit
// status when that is empty. Stateless; callable from any thread.
Status run_command(const process::Command& command, std::chrono::milliseconds deadline);

}  // namespace oxtaven::commands
