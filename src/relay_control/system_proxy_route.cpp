#include "relay_control/system_proxy_route.h"

#include "locale_proxy/helper_address.h"
#include "locale_proxy/pac.h"

namespace oxtaven::system_proxy_route {
namespace {

std::optional<std::uint16_t> port_of(const std::optional<std::int64_t>& port) {
  if (!port || *port < 0 || *port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

// CFNetwork's own evaluation, emulated by the platform layer: fetch the script, run it.
std::optional<std::vector<ProxyEntry>> evaluate(const std::string& pac_url, std::string_view target_url,
                                                std::chrono::milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  auto script = macos_proxy_runtime::load_pac(pac_url);
  if (!script) return std::nullopt;
  auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (left <= std::chrono::milliseconds(0)) return std::nullopt;
  auto list = platform::evaluate_pac_script(*script, target_url, left);
  if (!list) return std::nullopt;
  return entries(*list);
}

}  // namespace

std::vector<ProxyEntry> entries(const platform::ProxyList& list) {
  std::vector<ProxyEntry> out;
  for (const auto& element : list) {
    if (!element) {
      out.emplace_back(Unsupported{});
      continue;
    }
    const std::string type = element->type.value_or("");
    const auto port = port_of(element->port);
    if (type == "kCFProxyTypeHTTP" || type == "kCFProxyTypeHTTPS") {
      out.push_back(element->host && port ? ProxyEntry(Http{*element->host, *port}) : ProxyEntry(Unsupported{}));
    } else if (type == "kCFProxyTypeSOCKS") {
      out.push_back(element->host && port ? ProxyEntry(Socks{*element->host, *port}) : ProxyEntry(Unsupported{}));
    } else if (type == "kCFProxyTypeAutoConfigurationURL") {
      out.push_back(element->pac_url ? ProxyEntry(Pac{*element->pac_url}) : ProxyEntry(Unsupported{}));
    } else if (type == "kCFProxyTypeNone") {
      out.emplace_back(Direct{});
    } else {
      out.emplace_back(Unsupported{});
    }
  }
  return out;
}

std::string bracketed(std::string_view host) {
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
  return std::string(host);
}

std::optional<std::string> route_from_entries(const std::vector<ProxyEntry>& list, std::string_view marker,
                                              const PacResolver& resolver) {
  for (const auto& entry : list) {
    if (std::holds_alternative<Direct>(entry)) return std::nullopt;
    if (auto* http = std::get_if<Http>(&entry)) return "http://" + bracketed(http->host) + ":" + std::to_string(http->port);
    if (auto* socks = std::get_if<Socks>(&entry))
      return "socks5h://" + bracketed(socks->host) + ":" + std::to_string(socks->port);
    if (auto* pac = std::get_if<Pac>(&entry)) {
      if (pac->url.find(marker) != std::string::npos) continue;
      auto resolved = resolver(pac->url);
      if (!resolved) continue;
      // The PAC's own answer decides, even when it gives no route.
      return route_from_entries(*resolved, marker, [](const std::string&) { return std::nullopt; });
    }
  }
  return std::nullopt;
}

std::optional<std::string> system_route(std::string_view target_url, std::string_view marker,
                                        std::chrono::milliseconds pac_timeout) {
  auto list = platform::system_proxies_for_url(target_url);
  if (!list) return std::nullopt;
  auto found = entries(*list);
  for (auto& entry : found) {
    if (auto* pac = std::get_if<Pac>(&entry)) {
      if (auto original = macos_proxy_runtime::original_pac_url_of(pac->url)) pac->url = std::move(*original);
    }
  }
  const std::string target(target_url);
  return route_from_entries(found, marker, [&](const std::string& url) { return evaluate(url, target, pac_timeout); });
}

}  // namespace oxtaven::system_proxy_route

namespace oxtaven::macos_proxy_runtime {

std::optional<std::string> original_pac_url_of(std::string_view pac_url) {
  const std::string prefix = local_prefix();
  if (!pac_url.starts_with(prefix)) return std::nullopt;
  constexpr std::string_view kLocale = "/oxtaven-locale/";
  std::string out(pac_url);
  out.replace(out.find(kLocale), kLocale.size(), "/oxtaven-original/");
  return out;
}

}  // namespace oxtaven::macos_proxy_runtime
