#pragma once
// The DevTools side of the locale injection (internal): the endpoint's target list over raw HTTP
// and one page's websocket, with every read and write held to a time limit and a deadline so a
// silent or dribbling peer cannot keep the injection thread alive.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace oxtaven::codex_locale {

using Clock = std::chrono::steady_clock;

// The answer's head may be at most this long, its body at most this long.
inline constexpr std::size_t kMaxListHead = 16 * 1024;
inline constexpr std::size_t kMaxListBody = 1024 * 1024;
// Replies of the page are small; anything larger is not the reply we wait for.
inline constexpr std::size_t kMaxMessage = 1024 * 1024;

// A page websocket address that passed the checks: ws on the loopback address at the port.
struct PageEndpoint {
  std::string address;  // "127.0.0.1" or "::1", to connect to
  std::string host;     // the Host header: "127.0.0.1:<port>" or "[::1]:<port>"
  std::string target;   // path and query
  std::uint16_t port = 0;
  bool secure = false;  // wss
};

// `url` when its scheme is ws (or wss), its host 127.0.0.1 or [::1] and its port `port`.
std::optional<PageEndpoint> page_endpoint(std::string_view url, std::uint16_t port);

// GET /json/list on 127.0.0.1:<port>, Connection: close. Each read waits at most `read_limit` and
// never past `deadline`. Errors (for tracing only): any failure of the attempt.
Result<nlohmann::json> fetch_target_list(std::uint16_t port, std::chrono::milliseconds read_limit,
                                         Clock::time_point deadline);

// One open page websocket.
class PageSocket {
 public:
  // Connects and shakes hands within `read_limit` per read and before `deadline`. Errors: any
  // failure, including a wss address (a loopback certificate cannot be verified).
  static Result<std::unique_ptr<PageSocket>> open(const PageEndpoint& endpoint, std::chrono::milliseconds read_limit,
                                                  Clock::time_point deadline);
  virtual ~PageSocket() = default;

  // Sends `request` as one text message and reads until a text message whose JSON has the integer
  // `id` 1; other messages are skipped. Nothing on a read or write error, a timeout, or a text
  // message that is not JSON.
  virtual std::optional<nlohmann::json> call(const std::string& request, std::chrono::milliseconds write_limit,
                                             std::chrono::milliseconds read_limit, Clock::time_point deadline) = 0;
  // Sends a close and drops the connection; errors are ignored. Waits at most `limit`.
  virtual void close(std::chrono::milliseconds limit) = 0;
};

}  // namespace oxtaven::codex_locale
