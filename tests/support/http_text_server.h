#pragma once
// A small plain-HTTP server on 127.0.0.1 for tests that run the real curl (PAC files, say):
// answers one request per connection from a table of routes by request target; unknown targets
// get 404; a request body is read whole first. Each route may hold its answer back for a while, to reach a client's time-out.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oxtaven::testing {

class HttpTextServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    // The answer is sent after this long.
    std::chrono::milliseconds delay{0};
    // No Content-Length: the body ends when the connection closes.
    bool unsized = false;
    // Sent as Content-Type when not empty.
    std::string content_type;
  };

  HttpTextServer();
  ~HttpTextServer();
  HttpTextServer(const HttpTextServer&) = delete;
  HttpTextServer& operator=(const HttpTextServer&) = delete;

  // Stops serving, the port kept (connections wait in its queue), and starts again: a process
  // that forks does so while no thread of the server can hold a lock the child would need.
  void pause();
  void resume();

  void route(std::string target, Response response);
  // The next request for `target` gets `response`, before the route's own; queued in order.
  void queue(std::string target, Response response);
  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by `target`.
  std::string url(std::string_view target) const;
  // The request targets received so far, one a line.
  std::string requests() const;
  // The head of every request received so far (request line and headers), in order.
  std::vector<std::string> request_heads() const;
  // The body of every request received since the last call, in order.
  std::vector<std::string> take_request_bodies();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace oxtaven::testing
