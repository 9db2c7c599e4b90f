#pragma once
// The WeChat worker process: the whole of the program started with --oxtaven-weixin-worker-v1.
#include "base/error.h"
#include "weixin/account_services.h"

namespace oxtaven::connect::worker {

// Reads the connection settings as one JSON object from standard input and runs the worker until
// it ends. Success when it ends normally; the entry drops an error and exits with status 1.
// `home_config` writes the worker's own Codex home (the account subsystem's transaction).
Status run(CodexHomeConfig& home_config);

}  // namespace oxtaven::connect::worker
