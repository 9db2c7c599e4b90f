#include "app_config/csp.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "app_config/build_settings.h"

namespace oxtaven::app_config {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<Directive> parse(std::string_view policy) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    std::size_t semi = policy.find(';');
    std::vector<std::string> words = split_blanks(policy.substr(0, semi));
    if (!words.empty()) directives.push_back({words.front(), {words.begin() + 1, words.end()}});
    policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
  }
  return directives;
}

std::string join(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) out += " " + s;
  }
  return out;
}

// The directive named `name`, appended when absent, holding 'self' in front of anything added.
Directive& directive_with_self(std::vector<Directive>& directives, std::string_view name) {
  auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  Directive& d = it != directives.end() ? *it : directives.emplace_back(Directive{std::string(name), {}});
  if (std::find(d.sources.begin(), d.sources.end(), "'self'") == d.sources.end())
    d.sources.insert(d.sources.begin(), "'self'");
  return d;
}

void add_source(Directive& d, std::string source) {
  if (std::find(d.sources.begin(), d.sources.end(), source) == d.sources.end()) d.sources.push_back(std::move(source));
}

}  // namespace

std::string policy_text(std::string_view gateway_host, std::string_view gateway_second_host, bool dev_server_origins) {
  std::string connect = "connect-src 'self' ipc: http://ipc.localhost https://" + std::string(gateway_host) +
                        " https://" + std::string(gateway_second_host);
  if (dev_server_origins) connect += " http://localhost:5173 ws://localhost:5173";
  return "default-src 'self' customprotocol: asset:; " + connect +
         "; img-src 'self' asset: http://asset.localhost data: blob:"
         "; style-src 'self' 'unsafe-inline'"
         "; font-src 'self' data:"
         "; object-src 'none'"
         "; base-uri 'none'"
         "; frame-ancestors 'none'";
}

std::string stored_policy() {
  return policy_text(build::kGatewayHost, build::kGatewaySecondHost, build::kDevServerOrigins);
}

std::string page_policy(std::string_view policy, std::span<const std::string_view> script_hashes,
                        std::span<const std::string> script_nonces, std::span<const std::string> style_nonces) {
  if (script_hashes.empty() && script_nonces.empty() && style_nonces.empty()) return std::string(policy);
  std::vector<Directive> directives = parse(policy);
  if (!script_hashes.empty() || !script_nonces.empty()) {
    Directive& script = directive_with_self(directives, "script-src");
    for (std::string_view hash : script_hashes) add_source(script, std::string(hash));
    for (const auto& nonce : script_nonces) add_source(script, "'nonce-" + nonce + "'");
  }
  if (!style_nonces.empty()) {
    Directive& style = directive_with_self(directives, "style-src");
    for (const auto& nonce : style_nonces) add_source(style, "'nonce-" + nonce + "'");
  }
  return join(directives);
}

}  // namespace oxtaven::app_config
