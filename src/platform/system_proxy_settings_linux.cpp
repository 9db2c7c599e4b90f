#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>

#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "platform/system_proxy_settings.h"

namespace oxtaven::platform {
namespace {

constexpr std::size_t kMaxSettingsBytes = 1 << 20;

// The value of a top-level "Key : value" line of scutil's dictionary print.
std::optional<std::string> value_of(std::string_view text, std::string_view key) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    auto colon = line.find(" : ");
    if (colon != std::string_view::npos && trim_unicode(line.substr(0, colon)) == key)
      return std::string(trim_unicode(line.substr(colon + 3)));
  }
  return std::nullopt;
}

std::optional<std::int64_t> number(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

void add_manual(ProxyList& list, std::string_view text, std::string_view prefix, const char* type) {
  const std::string p(prefix);
  if (value_of(text, p + "Enable") != "1") return;
  auto host = value_of(text, p + "Proxy");
  if (!host || host->empty()) return;
  list.push_back(ProxyDictionary{type, host, number(value_of(text, p + "Port")), std::nullopt});
}

}  // namespace

std::optional<ProxyList> system_proxies_for_url(std::string_view url) {
  process::Command command(tools::path(tools::Tool::Scutil));
  command.arg("--proxy");
  auto out = process::run(command, {.timeout = std::chrono::seconds(3)});
  if (!out || !out->succeeded() || out->timed_out || out->out.size() > kMaxSettingsBytes) return std::nullopt;
  const std::string& text = out->out;
  if (text.find("<dictionary>") == std::string::npos) return std::nullopt;

  ProxyList list;
  auto pac = value_of(text, "ProxyAutoConfigURLString");
  if (value_of(text, "ProxyAutoConfigEnable") == "1" && pac && !pac->empty())
    list.push_back(ProxyDictionary{"kCFProxyTypeAutoConfigurationURL", std::nullopt, std::nullopt, pac});
  if (url.starts_with("https:")) {
    add_manual(list, text, "HTTPS", "kCFProxyTypeHTTPS");
  } else {
    add_manual(list, text, "HTTP", "kCFProxyTypeHTTP");
  }
  add_manual(list, text, "SOCKS", "kCFProxyTypeSOCKS");
  if (list.empty()) list.push_back(ProxyDictionary{"kCFProxyTypeNone", std::nullopt, std::nullopt, std::nullopt});
  return list;
}

ProxyList proxies_from_pac_answer(std::string_view answer) {
  ProxyList list;
  std::size_t pos = 0;
  while (pos <= answer.size()) {
    std::size_t end = answer.find(';', pos);
    if (end == std::string_view::npos) end = answer.size();
    auto words = split_unicode_whitespace(answer.substr(pos, end - pos));
    pos = end + 1;
    if (words.empty()) continue;
    std::string word(words[0]);
    for (auto& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (word == "DIRECT") {
      list.push_back(ProxyDictionary{"kCFProxyTypeNone", std::nullopt, std::nullopt, std::nullopt});
      continue;
    }
    const char* type = word == "PROXY" || word == "HTTP" ? "kCFProxyTypeHTTP"
                       : word == "HTTPS"                  ? "kCFProxyTypeHTTPS"
                       : word == "SOCKS" || word == "SOCKS4" || word == "SOCKS5" ? "kCFProxyTypeSOCKS"
                                                                                  : "";
    ProxyDictionary d{type, std::nullopt, std::nullopt, std::nullopt};
    if (words.size() > 1) {
      std::string_view where = words[1];
      auto colon = where.rfind(':');
      d.host = std::string(where.substr(0, colon));
      if (colon != std::string_view::npos) d.port = number(std::string(where.substr(colon + 1)));
      if (d.host->size() > 1 && d.host->front() == '[' && d.host->back() == ']') d.host = d.host->substr(1, d.host->size() - 2);
    }
    list.push_back(std::move(d));
  }
  return list;
}

}  // namespace oxtaven::platform
