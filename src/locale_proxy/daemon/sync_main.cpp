// oxtaven-locale-sync <host> on|off: one reconciliation for the helper daemon, in a process of
// its own (see sync_child.h). Status 0 when it succeeded; 1 when it failed, with the error's text
// as one line on standard error; 2 for arguments not of that form (the daemon's start-up check
// runs it without any), writing nothing.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "base/process.h"
#include "locale_proxy/helper_address.h"
#include "locale_proxy/reconcile.h"

int main(int argc, char** argv) {
  // A peer that closes early must give a write error, never end the run.
  std::signal(SIGPIPE, SIG_IGN);
  // The tools it runs may leave helpers of their own; those come back here, within reach of a stop.
  (void)oxtaven::process::keep_orphans_of_children();
  if (argc != 3) return 2;
  std::string_view host = argv[1];
  std::string_view mode = argv[2];
  if (!oxtaven::macos_proxy_runtime::valid_host(host) || (mode != "on" && mode != "off")) return 2;
  auto synced = oxtaven::macos_proxy_runtime::sync(host, mode == "on");
  // What its tools left running ends with the run.
  oxtaven::process::end_adopted();
  if (synced) return 0;
  std::fprintf(stderr, "%s\n", synced.error().c_str());
  return 1;
}
