#include "weixin/settings.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/url.h"

#ifndef OXTAVEN_GATEWAY_HOST
#error "OXTAVEN_GATEWAY_HOST must be set by the build"
#endif

namespace oxtaven::connect {
namespace {

nlohmann::ordered_json to_json(const WeixinConnectSettings& s) {
  nlohmann::ordered_json j;
  j["enabled"] = s.enabled;
  j["baseUrl"] = s.baseUrl;
  j["token"] = s.token;
  j["accountId"] = s.accountId;
  j["routeTag"] = s.routeTag;
  j["workDir"] = s.workDir;
  j["model"] = s.model;
  j["sandbox"] = s.sandbox;
  j["codexPath"] = s.codexPath;
  j["codexApiKey"] = s.codexApiKey;
  j["codexGatewayBaseUrl"] = s.codexGatewayBaseUrl;
  j["ownerUserId"] = s.ownerUserId;
  return j;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode(text)); }

bool is_loopback_host(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "[::1]"; }

}  // namespace

std::string default_ilink_base_url() { return "https://ilinkai.weixin.qq.com"; }
std::string account_gateway_base_url() { return std::string("https://") + OXTAVEN_GATEWAY_HOST + "/v1"; }
std::string former_gateway_base_url() { return "https://api.oxtaven.cn/v1"; }

std::string settings_to_pretty_json(const WeixinConnectSettings& settings) {
  return to_json(settings).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string settings_to_compact_json(const WeixinConnectSettings& settings) {
  return to_json(settings).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<WeixinConnectSettings> read_settings_json(std::string_view bytes) {
  return strict_json::read<WeixinConnectSettings>(bytes);
}

std::string trim_trailing_slashes(std::string_view text) {
  std::string_view t = trim_unicode(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

WeixinConnectConfig WeixinConnectConfig::from_settings(const WeixinConnectSettings& s) {
  return {s.baseUrl, s.token,   s.accountId,   s.routeTag,    s.workDir,
          s.model,   s.sandbox, s.codexPath, s.codexApiKey, s.codexGatewayBaseUrl, s.ownerUserId};
}

WeixinConnectConfig WeixinConnectConfig::normalized(WeixinConnectConfig c) {
  c.baseUrl = trim_trailing_slashes(c.baseUrl);
  if (c.baseUrl.empty()) c.baseUrl = default_ilink_base_url();
  for (std::string* f : {&c.token, &c.accountId, &c.routeTag, &c.workDir, &c.codexPath, &c.codexApiKey, &c.ownerUserId})
    *f = trimmed(*f);
  c.model = trimmed(c.model);
  if (c.model.empty()) c.model = std::string(kDefaultModel);
  c.sandbox = trimmed(c.sandbox);
  if (c.sandbox != "danger-full-access" && c.sandbox != "workspace-write") c.sandbox = "read-only";
  c.codexGatewayBaseUrl = trim_trailing_slashes(c.codexGatewayBaseUrl);
  if (c.codexGatewayBaseUrl.empty()) c.codexGatewayBaseUrl = account_gateway_base_url();
  return c;
}

ChainResult<std::string> validate_codex_gateway_base_url(std::string_view text) {
  auto parsed = url::parse(trim_unicode(text));
  if (!parsed) return std::unexpected(ChainError(parsed.error()).context("Gateway 地址无效"));
  const url::Url& u = *parsed;
  if (u.scheme() != "https" && !(u.scheme() == "http" && is_loopback_host(u.host())))
    return std::unexpected(ChainError("Gateway 必须使用 HTTPS"));
  if (u.has_credentials() || u.has_query() || u.has_fragment())
    return std::unexpected(ChainError("Gateway 地址包含不允许的内容"));
  std::string out = u.href();
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace oxtaven::connect
