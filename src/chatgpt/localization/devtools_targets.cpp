// Choosing the app's main page among the DevTools targets and checking its websocket address.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/url.h"
#include "chatgpt/localization/devtools_client.h"
#include "chatgpt/localization/locale_injection.h"

namespace oxtaven::codex_locale {

namespace {

constexpr std::string_view kIndex = "app://-/index.html";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

std::string url_of(const nlohmann::json& target) {
  auto it = target.find("url");
  return it != target.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_page_with_socket(const nlohmann::json& target) {
  if (!target.is_object()) return false;
  auto type = target.find("type");
  auto socket = target.find("webSocketDebuggerUrl");
  return type != target.end() && type->is_string() && *type == "page" && socket != target.end() && socket->is_string();
}

}  // namespace

bool is_supported_target(const nlohmann::json& target) {
  if (!is_page_with_socket(target)) return false;
  std::string url = ascii_lower(url_of(target));
  if (url.find("avatar-overlay") != std::string::npos || url.find("quick-chat") != std::string::npos) return false;
  if (url == kIndex) return true;
  return url.starts_with(kIndex) && (url[kIndex.size()] == '?' || url[kIndex.size()] == '#');
}

std::optional<std::string> choose_target(const nlohmann::json& targets) {
  if (!targets.is_array()) return std::nullopt;
  for (const auto& t : targets) {
    if (is_page_with_socket(t) && ascii_lower(url_of(t)) == kIndex) return t["webSocketDebuggerUrl"].get<std::string>();
  }
  for (const auto& t : targets) {
    if (is_supported_target(t)) return t["webSocketDebuggerUrl"].get<std::string>();
  }
  return std::nullopt;
}

std::optional<PageEndpoint> page_endpoint(std::string_view text, std::uint16_t port) {
  auto parsed = url::parse(text);
  if (!parsed) return std::nullopt;
  if (parsed->scheme() != "ws" && parsed->scheme() != "wss") return std::nullopt;
  if (parsed->port_or_known_default() != port) return std::nullopt;
  PageEndpoint endpoint;
  if (parsed->host_kind() == url::HostKind::Ipv4 && parsed->host() == "127.0.0.1") {
    endpoint.address = "127.0.0.1";
  } else if (parsed->host_kind() == url::HostKind::Ipv6 && parsed->host() == "[::1]") {
    endpoint.address = "::1";
  } else {
    return std::nullopt;
  }
  endpoint.host = std::string(parsed->host()) + ":" + std::to_string(port);
  endpoint.target = parsed->path();
  if (parsed->query()) endpoint.target += "?" + *parsed->query();
  endpoint.port = port;
  endpoint.secure = parsed->scheme() == "wss";
  return endpoint;
}

}  // namespace oxtaven::codex_locale
