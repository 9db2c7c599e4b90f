// The safety check and normal form of iLink base URLs.
#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <optional>

#include "base/url.h"
#include "weixin/ilink_client.h"
#include "weixin/settings.h"

namespace oxtaven::connect::weixin {
namespace {

std::unexpected<ChainError> refuse(std::string text) { return std::unexpected(ChainError(std::move(text))); }

bool private_ipv4(std::uint32_t a) {
  auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
         in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xE0000000, 4) || a == 0xFFFFFFFF;
}

std::optional<std::uint32_t> ipv4_of(const std::string& text) {
  in_addr addr{};
  if (::inet_pton(AF_INET, text.c_str(), &addr) != 1) return std::nullopt;
  return ntohl(addr.s_addr);
}

bool private_ipv6(const std::array<std::uint8_t, 16>& b) {
  bool first_ten_zero = true;
  for (int i = 0; i < 10; ++i) first_ten_zero = first_ten_zero && b[i] == 0;
  std::uint32_t tail = (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) | b[15];
  // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible, which covers :: and ::1) are IPv4.
  if (first_ten_zero && b[10] == 0xFF && b[11] == 0xFF) return private_ipv4(tail);
  if (first_ten_zero && b[10] == 0 && b[11] == 0) return tail <= 1 || private_ipv4(tail);
  return (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) || (b[0] & 0xFE) == 0xFC || b[0] == 0xFF;
}

}  // namespace

ChainResult<std::string> normalize_base_url(std::string_view raw) {
  std::string text = trim_trailing_slashes(raw);
  if (text.empty()) text = default_ilink_base_url();
  auto parsed = url::parse(text);
  if (!parsed) return std::unexpected(ChainError(parsed.error()).context("微信服务地址无效"));
  const url::Url& u = *parsed;
  if (u.scheme() != "https") return refuse("微信服务地址必须使用 HTTPS");
  if (u.has_credentials()) return refuse("微信服务地址不能包含用户名或密码");
  if (u.has_query() || u.has_fragment()) return refuse("微信服务地址不能包含查询参数或片段");
  if (u.host().empty()) return refuse("微信服务地址缺少主机名");

  std::string host(u.host());
  // A final dot names the same host ("localhost." is localhost).
  std::string name = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
  if (name == "localhost" || name.ends_with(".localhost")) return refuse("微信服务地址不能指向本机");

  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  bool is_private = false;
  if (auto v4 = ipv4_of(host)) {
    is_private = private_ipv4(*v4);
  } else {
    std::array<std::uint8_t, 16> v6{};
    if (::inet_pton(AF_INET6, host.c_str(), v6.data()) == 1) is_private = private_ipv6(v6);
  }
  if (is_private) return refuse("微信服务地址不能指向本机或私有网络");

  std::string out = u.href();
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace oxtaven::connect::weixin
