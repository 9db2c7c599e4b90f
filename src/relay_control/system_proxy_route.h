#pragma once
// Which proxy the system's settings choose for one URL, as one proxy URL for curl. The lookup
// sees through our own proxy feature: a wrapper PAC of this user's helper daemon is replaced by
// the user's own PAC that the helper serves beside it, and any PAC whose URL holds the relay's
// "/chatgpt.pac" is passed over.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/system_proxy_settings.h"

namespace oxtaven::system_proxy_route {

struct Direct {
  friend bool operator==(const Direct&, const Direct&) = default;
};
struct Http {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const Http&, const Http&) = default;
};
struct Socks {
  std::string host;
  std::uint16_t port = 0;
  friend bool operator==(const Socks&, const Socks&) = default;
};
struct Pac {
  std::string url;
  friend bool operator==(const Pac&, const Pac&) = default;
};
struct Unsupported {
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
using ProxyEntry = std::variant<Direct, Http, Socks, Pac, Unsupported>;

// A PAC URL to the proxy list its script chooses; nothing when it cannot be had.
using PacResolver = std::function<std::optional<std::vector<ProxyEntry>>(const std::string& pac_url)>;

// One entry per element, in order: the type text decides ("kCFProxyTypeHTTP"/"HTTPS" need a host
// and a port of 0 to 65535, ...), anything else is Unsupported.
std::vector<ProxyEntry> entries(const platform::ProxyList& list);

// The first entry that decides: Direct (no route), Http ("http://host:port"), Socks
// ("socks5h://host:port"), or a Pac whose own list decides (its PACs are never evaluated). A Pac
// holding `marker`, or one the resolver gives nothing for, is passed over, as is Unsupported.
std::optional<std::string> route_from_entries(const std::vector<ProxyEntry>& list, std::string_view marker,
                                              const PacResolver& resolver);

// "[host]" for a host holding ":" (an IPv6 literal), else the host unchanged.
std::string bracketed(std::string_view host);

// The route for `target_url` under the system settings, each PAC evaluated for at most
// `pac_timeout`. Blocks its thread.
std::optional<std::string> system_route(std::string_view target_url, std::string_view marker,
                                        std::chrono::milliseconds pac_timeout);

}  // namespace oxtaven::system_proxy_route

namespace oxtaven::macos_proxy_runtime {

// The URL of the user's own PAC behind this user's wrapper PAC URL (the helper's
// "/oxtaven-locale/" prefix replaced by "/oxtaven-original/"); nothing for any other URL.
std::optional<std::string> original_pac_url_of(std::string_view pac_url);

}  // namespace oxtaven::macos_proxy_runtime
