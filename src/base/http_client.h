#pragma once
// The program's HTTP(S) client, on Boost.Beast and OpenSSL: one request per connection, headers
// sent exactly in the order given, no redirects followed (a 3xx is an answer like any other), a
// connect deadline and a whole-request deadline, the response body read frame by frame under a
// size cap, and cancellation by a stop flag or by dropping the awaiting coroutine.
//
// Beast and Asio's templates stay in http_client.cpp; this header is cheap to include.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"

namespace oxtaven::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Timings {
  std::chrono::milliseconds connect{10000};  // resolve, TCP connect and TLS handshake
  // How often a request in flight looks at its stop flag and at its caller's cancellation.
  std::chrono::milliseconds stop_poll{20};
};

struct Request {
  std::string method = "GET";
  std::string url;  // absolute http or https URL; the target is its path and query
  Headers headers;  // sent in this order, after Host (and before Content-Length when a body is sent)
  std::string body;
  bool send_body = false;                       // POST bodies: sends Content-Length even for ""
  std::chrono::milliseconds timeout{30000};     // the whole request, connect included
  std::uint64_t body_limit = 1048576;           // bytes of response body, exactly this many pass
  const std::atomic<bool>* stop = nullptr;      // set: the request is abandoned
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
};

enum class FailureKind {
  InvalidRequest,  // the URL or a header cannot be sent
  ConnectTimeout,  // no connection (or TLS session) within the connect deadline
  Connect,         // resolving, connecting or the TLS handshake failed
  Timeout,         // connected, but no response head before the whole-request deadline
  Transport,       // sending or reading the head failed
  BodyTooLarge,    // the body passed body_limit; nothing of it is kept
  BodyStream,      // reading the body failed (its time-out included)
  Cancelled,       // the stop flag or the caller ended it
};

struct Failure {
  FailureKind kind;
  std::string text;  // the library's or system's description
  // True for every failure before the response head was complete.
  bool before_head() const { return kind != FailureKind::BodyTooLarge && kind != FailureKind::BodyStream; }
};

using Outcome = std::expected<Response, Failure>;

class Client {
 public:
  explicit Client(Timings timings = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Runs on the caller's executor. Never throws for network outcomes.
  boost::asio::awaitable<Outcome> send(Request request) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// The reason phrase of a status code from our own table, "<unknown status code>" when it has none.
std::string_view reason_phrase(int status);

// Whether a header value may be sent: no byte 0-8, 10-31 or 127 (tab passes).
bool valid_header_value(std::string_view value);

#ifdef OXTAVEN_TEST_HOOKS
// Test seams, read from the environment so that a spawned copy of the program sees them too:
//   OXTAVEN_TEST_RESOLVE  "host=port;host=port": these host names connect to 127.0.0.1:port
//                         (read at each request);
//   OXTAVEN_TEST_CA_FILE  a PEM file of one more trusted certificate authority (read when a
//                         client is built).
inline constexpr const char* kTestResolveEnv = "OXTAVEN_TEST_RESOLVE";
inline constexpr const char* kTestCaFileEnv = "OXTAVEN_TEST_CA_FILE";
#endif

}  // namespace oxtaven::http
