#pragma once
// The usage check at the account gateway before a WeChat message goes to Codex, and the test for
// errors that say the relay's quota is used up.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "base/strict_json.h"
#include "weixin/settings.h"

namespace oxtaven::connect {

// The body of `/api/me/usage`; other keys are ignored.
struct GatewayUsageResponse {
  std::int64_t monthly_remaining_calls = 0;
};
inline auto json_record(strict_json::Tag<GatewayUsageResponse>) {
  return strict_json::record("GatewayUsageResponse",
                             strict_json::field("monthly_remaining_calls", &GatewayUsageResponse::monthly_remaining_calls,
                                                strict_json::or_default));
}

// The usage URL of a gateway base URL: trimmed, trailing '/' removed, one trailing "/v1" (exact
// case) removed, then "/api/me/usage".
std::string gateway_usage_url(std::string_view gateway_base_url);

// Whether the user's monthly relay calls are used up (fewer than 1 left, absent counting as 0).
// Fails open: any failure (bad URL, network, time-out, a status outside 2xx, an unreadable body)
// gives false. Nothing is cached or logged.
boost::asio::awaitable<bool> quota_is_exhausted(const WeixinConnectConfig& config,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(5));

// True when the error's full chain, ASCII letters lower-cased, holds "quota_exceeded",
// "可用额度已用完" or "调用额度已用完".
bool is_quota_exhausted_error(const ChainError& error);

}  // namespace oxtaven::connect
