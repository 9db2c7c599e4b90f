#pragma once
// Start-up of the helper daemon `oxtaven-locale-helper`.
#include "base/error.h"

namespace oxtaven::locale_helper {

// Binds the helper address and starts the server and network-watcher threads, then runs the
// main loop and never returns. Returns only at start-up: success when another daemon of this
// user already serves the port; "HOME is not set", the folder's system error, or
// "中文网络助手端口不可用" (the port is held by something that is not our helper: the user's own
// proxy settings are given back first, or the error of giving them back is returned); or, before
// the port answers anything, check_sync_program's error (also recorded in the status file). A
// thread that cannot be started ends the process with status 101. Once serving, a sync program
// that can no longer be started ends the process with status 1, the line "Oxtaven locale helper
// cannot reconcile any more" and the reason on standard error.
Status run_daemon();

// The program: no arguments, SIGPIPE ignored; 0 when another daemon serves, 1 with the line
// "Oxtaven locale helper could not start" on standard error when it cannot start (followed by
// the reason on a line of its own when the sync program cannot be run).
int daemon_main();

}  // namespace oxtaven::locale_helper
