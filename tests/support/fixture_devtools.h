#pragma once
// A stand-in for the app's DevTools endpoint on 127.0.0.1: HTTP GET /json/list and one page
// websocket that records every text message it receives and answers the evaluation as told.
// It serves one connection at a time on a thread of its own, until dropped.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace oxtaven::testing {

enum class DevtoolsAnswer {
  Applied,    // {"id":1,"result":{"result":{"type":"object","value":{"status":"applied",...}}}}
  Deferred,   // the same with status "deferred"
  Error,      // {"id":1,"error":{...}}
  Exception,  // a result with exceptionDetails (and status "applied", which must not count)
  Garbage,    // a text message that is not JSON
  Silence,    // no reply at all
  Chatty,     // an event, a reply with another id and a binary message first, then Applied
};

struct DevtoolsScript {
  DevtoolsAnswer answer = DevtoolsAnswer::Applied;
  // The body of /json/list; "{port}" stands for the server's port. The default lists a quick-chat
  // page and the main page.
  std::string targets =
      R"([{"type":"page","url":"app://-/quick-chat.html","webSocketDebuggerUrl":"ws://127.0.0.1:{port}/devtools/page/Q"},)"
      R"({"type":"page","url":"app://-/index.html","webSocketDebuggerUrl":"ws://127.0.0.1:{port}/devtools/page/MAIN"}])";
  // When set, the whole HTTP answer to /json/list ("{port}" and "{body}" are replaced) instead of
  // a 200 with a Content-Length.
  std::optional<std::string> raw_list_answer;
  // The head trickles out one byte per 50 ms and never ends.
  bool dribble_head = false;
  // How long the answer to /json/list waits, as a busy app's would.
  std::chrono::milliseconds list_delay{0};
  // Listen here; 0 lets the system choose.
  std::uint16_t port = 0;
};

class FixtureDevtools {
 public:
  explicit FixtureDevtools(DevtoolsScript script = {});
  ~FixtureDevtools();
  FixtureDevtools(const FixtureDevtools&) = delete;
  FixtureDevtools& operator=(const FixtureDevtools&) = delete;

  std::uint16_t port() const { return port_; }
  // The text messages received on page websockets, in order.
  std::vector<std::string> evaluations() const;
  // The raw HTTP requests for /json/list, in order.
  std::vector<std::string> list_requests() const;
  // The request targets of websocket handshakes, in order.
  std::vector<std::string> socket_targets() const;

  // The body of /json/list with the port filled in.
  std::string targets_body() const;

 private:
  void serve();
  void handle(int fd);

  DevtoolsScript script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> evaluations_;
  std::vector<std::string> list_requests_;
  std::vector<std::string> socket_targets_;
  std::thread thread_;
};

// The built app stand-in that serves this fixture at its --remote-debugging-port
// (fixture_devtools_app.cpp); copy it into a bundle as the main executable.
std::filesystem::path fixture_devtools_app_program();

// The reply the fixture sends for `answer` (Applied to Exception; Garbage and Silence have none).
std::string devtools_reply(DevtoolsAnswer answer);

}  // namespace oxtaven::testing
