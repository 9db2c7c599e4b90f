#include "weixin/loop/gateway_usage.h"

#include "base/http_client.h"

namespace oxtaven::connect {

std::string gateway_usage_url(std::string_view gateway_base_url) {
  std::string base = trim_trailing_slashes(gateway_base_url);
  if (base.ends_with("/v1")) base.resize(base.size() - 3);
  return base + "/api/me/usage";
}

boost::asio::awaitable<bool> quota_is_exhausted(const WeixinConnectConfig& config, std::chrono::milliseconds timeout) {
  http::Request request;
  request.method = "GET";
  request.url = gateway_usage_url(config.codexGatewayBaseUrl);
  request.headers = {{"Authorization", "Bearer " + config.codexApiKey}};
  request.timeout = timeout;
  // A usage record is a few bytes; the cap only keeps a hostile answer small.
  request.body_limit = 65536;
  if (!http::valid_header_value(request.headers.front().second)) co_return false;
  http::Client client;
  http::Outcome outcome = co_await client.send(std::move(request));
  if (!outcome || outcome->status < 200 || outcome->status > 299) co_return false;
  auto usage = strict_json::read<GatewayUsageResponse>(outcome->body);
  if (!usage) co_return false;
  co_return usage->monthly_remaining_calls < 1;
}

bool is_quota_exhausted_error(const ChainError& error) {
  std::string text = error.full();
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text.find("quota_exceeded") != std::string::npos || text.find("可用额度已用完") != std::string::npos ||
         text.find("调用额度已用完") != std::string::npos;
}

}  // namespace oxtaven::connect
