#include "weixin/status.h"

#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

namespace oxtaven::connect {

std::string status_to_json(const WeixinConnectStatus& s) {
  nlohmann::ordered_json j;
  j["state"] = s.state;
  j["message"] = s.message;
  j["canStart"] = s.canStart;
  j["accountId"] = s.accountId;
  j["hasToken"] = s.hasToken;
  j["lastPeerId"] = s.lastPeerId;
  j["lastMessageAtMs"] = s.lastMessageAtMs;
  j["processedMessages"] = s.processedMessages;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<WeixinConnectStatus> read_status_json(std::string_view bytes) {
  return strict_json::read<WeixinConnectStatus>(bytes);
}

void count_processed(WeixinConnectStatus& status) {
  if (status.processedMessages != std::numeric_limits<std::uint64_t>::max()) ++status.processedMessages;
}

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<std::uint64_t>(secs.count()) * 1000 + static_cast<std::uint64_t>(nanos.count()) / 1000000;
}

}  // namespace oxtaven::connect
