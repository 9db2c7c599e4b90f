#pragma once
// A fake of WeChat's iLink bot API over HTTPS on 127.0.0.1, for the client, worker and command
// tests. Its certificate (made at start) names the test host "ilink.test"; a client reaches it
// through the resolver override and the extra CA of the HTTP client's test seams
// (resolve_env() and ca_file()).
//
// It records every request with its headers in the order received, answers each path from a
// queue of scripted replies and then from the path's default, and holds a long poll
// (ilink/bot/getupdates) until a message is injected. Each connection has its own thread, so a
// held poll does not block replies. Also runs as a standalone program (fake_ilink_main.cpp).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace oxtaven::testing {

class FakeIlinkServer {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;

  struct Reply {
    int status = 200;
    std::string body;
    Headers headers;                      // sent after the status line, before the length
    std::chrono::milliseconds delay{0};   // before the response head
    std::size_t chunk_size = 0;           // > 0: chunked transfer in pieces of this size
    std::chrono::milliseconds chunk_delay{0};
    bool hold = false;                    // a long poll: wait for inject_message()
  };

  struct Recorded {
    std::string method;
    std::string target;  // path and query as sent
    Headers headers;
    std::string body;
  };

  explicit FakeIlinkServer(std::string host_name = "ilink.test");
  ~FakeIlinkServer();
  FakeIlinkServer(const FakeIlinkServer&) = delete;
  FakeIlinkServer& operator=(const FakeIlinkServer&) = delete;

  std::uint16_t port() const;
  const std::string& host_name() const;
  // "https://ilink.test:<port>"
  std::string base_url() const;
  // The value of the client's resolver override ("ilink.test=<port>").
  std::string resolve_env() const;
  const std::filesystem::path& ca_file() const;

  // The next request to `path` (e.g. "/ilink/bot/sendmessage") gets `reply`; queued in order.
  void script(std::string path, Reply reply);
  // What `path` answers once its queue is empty. Defaults: getupdates holds; sendmessage "{}";
  // get_bot_qrcode a QR code; get_qrcode_status "wait"; anything else 404.
  void set_default(std::string path, Reply reply);
  // Releases one held long poll (now or when the next one arrives) with this message, given as
  // the JSON text of one WeixinMessage.
  void inject_message(std::string message_json);

  std::vector<Recorded> requests() const;
  // Waits until at least `count` requests were recorded (false on time-out).
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace oxtaven::testing
