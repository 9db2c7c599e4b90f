// A stand-in for the app's main executable that serves a DevTools endpoint: started as
//   <exe> [--lang=...] [--remote-debugging-address=...] --remote-debugging-port=<port>
// it listens on 127.0.0.1:<port> (when given) and appends every evaluation it receives, one per
// line, to the file named by OXTAVEN_DEVTOOLS_RECORD. It runs until killed.
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string_view>
#include <thread>

#include "support/fixture_devtools.h"

int main(int argc, char** argv) {
  constexpr std::string_view kPort = "--remote-debugging-port=";
  std::uint16_t port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with(kPort)) std::from_chars(arg.data() + kPort.size(), arg.data() + arg.size(), port);
  }
  if (port == 0) {
    for (;;) ::pause();
  }
  oxtaven::testing::DevtoolsScript script;
  script.port = port;
  oxtaven::testing::FixtureDevtools server(script);
  const char* record = std::getenv("OXTAVEN_DEVTOOLS_RECORD");
  std::size_t written = 0;
  for (;;) {
    auto evaluations = server.evaluations();
    if (record) {
      std::ofstream out(record, std::ios::app);
      for (; written < evaluations.size(); ++written) out << evaluations[written] << '\n';
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
