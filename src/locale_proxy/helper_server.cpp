#include "locale_proxy/helper_server.h"

#include <optional>

#include "base/text.h"
#include "locale_proxy/helper_address.h"
#include "locale_proxy/pac_cache.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

constexpr std::string_view kHead =
    "HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nCache-Control: no-store\r\nContent-Length: ";

std::string head_for(std::size_t length) { return std::string(kHead) + std::to_string(length) + "\r\n\r\n"; }

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The target of "GET <target> ..." in the first line, or nothing.
std::optional<std::string_view> get_target(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() != text.size() && line.ends_with('\r')) line.remove_suffix(1);
  if (!line.starts_with("GET ")) return std::nullopt;
  line.remove_prefix(4);
  auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  return line.substr(0, space);
}

}  // namespace

std::string answer_request(std::string_view request, const std::filesystem::path& folder, std::uint32_t uid,
                           ServedFiles* files) {
  std::string text = utf8_lossy(request);
  auto target = get_target(text);
  if (!target) return std::string(kNotFound);
  if (*target == "/health") {
    std::string body = identity_answer(uid);
    return head_for(body.size()) + body;
  }
  std::string_view kind;
  std::string_view rest;
  if (target->starts_with("/oxtaven-locale/")) {
    kind = "locale";
    rest = target->substr(16);
  } else if (target->starts_with("/oxtaven-original/")) {
    kind = "original";
    rest = target->substr(18);
  } else {
    return std::string(kNotFound);
  }
  if (rest.size() != 68 || !rest.ends_with(".pac")) return std::string(kNotFound);
  std::string_view digits = rest.substr(0, 64);
  for (char c : digits) {
    if (!hex_digit(c)) return std::string(kNotFound);
  }
  auto path = folder / (std::string(kind) + "-" + std::string(digits) + ".pac");
  auto body = files ? files->read(path) : read_regular_file(path, kMaxServedFileBytes);
  if (!body) return std::string(kNotFound);
  return head_for(body->size()) + *body;
}

}  // namespace oxtaven::macos_proxy_runtime
