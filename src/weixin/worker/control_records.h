#pragma once
// The worker's endpoint file and the line records of its control channel on 127.0.0.1.
//
// Each channel message is one compact JSON object and a line feed. The window never sends the
// device token itself: its `account_key` is account_key_digest() of it, and the worker compares
// that with the digest of its own key in constant time.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/strict_json.h"
#include "weixin/status.h"

namespace oxtaven::connect::worker {

// `endpoint.json`: where the running worker listens, and the secret it expects.
struct Endpoint {
  std::uint16_t port = 0;
  std::string secret;
};
inline auto json_record(strict_json::Tag<Endpoint>) {
  using strict_json::field;
  return strict_json::record("Endpoint", field("port", &Endpoint::port), field("secret", &Endpoint::secret));
}

struct Request {
  std::string secret;
  std::string action;  // "status" or "stop"
  std::string account_key;
};
inline auto json_record(strict_json::Tag<Request>) {
  using strict_json::field;
  return strict_json::record("Request", field("secret", &Request::secret), field("action", &Request::action),
                             field("account_key", &Request::account_key));
}

struct Response {
  WeixinConnectStatus status;
  bool account_matches = false;
};
inline auto json_record(strict_json::Tag<Response>) {
  using strict_json::field;
  return strict_json::record("Response", field("status", &Response::status),
                             field("account_matches", &Response::account_matches));
}

// Compact, keys in record order, no trailing newline.
std::string endpoint_to_json(const Endpoint& endpoint);
std::string request_to_json(const Request& request);
std::string response_to_json(const Response& response);

// The form of an account key that crosses the channel: lower-case hex SHA-256; "" stays "".
std::string account_key_digest(std::string_view account_key);
// Byte-for-byte equality whose time does not depend on where the texts differ.
bool secrets_equal(std::string_view a, std::string_view b);

}  // namespace oxtaven::connect::worker
