#pragma once
// The one-shot proxy sync mode: the program started with --oxtaven-sync-chatgpt-proxy by a user
// launch agent in its sync-mode form.
#include "base/error.h"

namespace oxtaven::system_locale_proxy {

// Reads the agent settings file and reconciles the system proxy once for its host, with the
// file's own switch (an "off" file gives the user's settings back without needing the helper
// daemon). A missing or unreadable file is success with nothing done. With the relay on but the
// helper daemon not answering, the user's own settings are given back (relay off) and the error
// is "中文网络助手未响应，已恢复原网络设置". Errors: "HOME is not set"; the JSON reader's text when
// the file is not an object with a string "host"; the text of the reconciliation. The entry
// prints an error on one line of standard error and exits with status 0 either way.
Status run_agent();

}  // namespace oxtaven::system_locale_proxy
