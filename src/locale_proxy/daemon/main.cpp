#include "locale_proxy/daemon/run_daemon.h"

// Arguments are ignored: the system starts the helper with none.
int main() { return oxtaven::locale_helper::daemon_main(); }
