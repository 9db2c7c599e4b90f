#include <charconv>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "locale_proxy/pac.h"
#include "locale_proxy/pac_json.h"
#include "locale_proxy/proxy_text.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

using system_locale_proxy::split_lines;

constexpr std::string_view kExceptionLoop =
    "for(var i=0;i<exceptions.length;i++) { var p=exceptions[i]; var n=p.indexOf('/'); "
    "if(n>0 && /^\\d+\\.\\d+\\.\\d+\\.\\d+\\/\\d+$/.test(p)) {var bits=Number(p.slice(n+1)); "
    "if(bits>=0&&bits<=32) {var m=bits===0?0:(0xffffffff<<(32-bits))>>>0; "
    "var mask=[(m>>>24)&255,(m>>>16)&255,(m>>>8)&255,m&255].join('.'); "
    "if(/^\\d+\\.\\d+\\.\\d+\\.\\d+$/.test(host)&&isInNet(host,p.slice(0,n),mask)) return 'DIRECT';} } "
    "else if(shExpMatch(host,p)) return 'DIRECT'; }";

class ManualText {
 public:
  explicit ManualText(std::string_view text) : lines_(split_lines(text)) {}

  std::optional<std::string_view> value(std::string_view key) const {
    for (auto line : lines_) {
      auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      if (trim_unicode(line.substr(0, colon)) == key) return trim_unicode(line.substr(colon + 1));
    }
    return std::nullopt;
  }

  std::vector<std::string> exceptions() const {
    std::vector<std::string> out;
    bool open = false;
    for (auto line : lines_) {
      if (!open) {
        open = line.find("ExceptionsList : <array>") != std::string_view::npos;
        continue;
      }
      if (trim_unicode(line) == "}") {
        open = false;
        continue;
      }
      auto colon = line.find(':');
      if (colon != std::string_view::npos) out.emplace_back(trim_unicode(line.substr(colon + 1)));
    }
    return out;
  }

 private:
  std::vector<std::string_view> lines_;
};

bool proxy_host_chars(std::string_view host) {
  if (host.empty()) return false;  // "PROXY :8080" would be no route at all
  for (unsigned char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == ':';
    if (!ok) return false;
  }
  return true;
}

std::optional<unsigned> port_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || p != text.data() + text.size() || value < 1 || value > 65535) return std::nullopt;
  return value;
}

std::optional<std::string> proxy(const ManualText& text, std::string_view prefix, std::string_view keyword) {
  auto key = [&](std::string_view suffix) { return std::string(prefix) + std::string(suffix); };
  if (text.value(key("Enable")) != "1") return std::nullopt;
  auto host = text.value(key("Proxy"));
  if (!host || !proxy_host_chars(*host)) return std::nullopt;
  auto port_text = text.value(key("Port"));
  if (!port_text) return std::nullopt;
  auto port = port_number(*port_text);
  if (!port) return std::nullopt;
  std::string shown = host->find(':') != std::string_view::npos ? "[" + std::string(*host) + "]" : std::string(*host);
  return std::string(keyword) + " " + shown + ":" + std::to_string(*port);
}

std::string route_list(const ManualText& text, std::string_view prefix, const std::optional<std::string>& socks) {
  std::string out;
  auto add = [&](const std::string& item) {
    if (!out.empty()) out += "; ";
    out += item;
  };
  if (auto p = proxy(text, prefix, "PROXY")) add(*p);
  if (socks) add(*socks);
  add("DIRECT");
  return out;
}

}  // namespace

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_string_array(const std::vector<std::string>& items) {
  return nlohmann::json(items).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string manual_pac(std::string_view manual_text) {
  ManualText text(manual_text);
  auto socks = proxy(text, "SOCKS", "SOCKS5");
  std::string pac;
  pac += "function FindProxyForURL(url, host) {\n";
  pac += "var exceptions = " + json_string_array(text.exceptions()) + ";\n";
  pac += std::string(kExceptionLoop) + "\n";
  if (text.value("ExcludeSimpleHostnames") == "1") pac += "if(isPlainHostName(host)) return 'DIRECT';";
  pac += "\n";
  pac += "if(url.indexOf('https:')===0 || url.indexOf('wss:')===0) return " +
         json_string(route_list(text, "HTTPS", socks)) + ";\n";
  pac += "if(url.indexOf('http:')===0 || url.indexOf('ws:')===0) return " +
         json_string(route_list(text, "HTTP", socks)) + ";\n";
  pac += "return 'DIRECT';\n";
  pac += "}\n";
  return pac;
}

}  // namespace oxtaven::macos_proxy_runtime
