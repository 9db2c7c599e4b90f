#pragma once
// SIGTERM and SIGINT turned into a stop request of the worker, so that the window can end a
// worker it cannot reach over its channel and the worker still ends as a stop over the channel
// ends it: state saved, Codex child ended, endpoint removed, lock released last.
//
// The handler only writes a byte to a pipe; the serving loop watches the pipe's read end and
// applies the stop on its own thread.
#include "base/error.h"

namespace oxtaven::connect::worker {

// Installs the handlers (once per process) and gives the pipe's read end, non-blocking and
// close-on-exec. Signals that arrive before anyone watches it wait in the pipe. Errors: the
// system's text.
Result<int> watch_stop_signals();

// Empties the pipe; whether a signal had come.
bool take_stop_signals(int fd);

}  // namespace oxtaven::connect::worker
