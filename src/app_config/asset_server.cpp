#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_config/asset_table.h"
#include "app_config/assets.h"
#include "app_config/csp.h"
#include "app_config/test_seams.h"
#include "base/encoding.h"
#include "base/log.h"

namespace oxtaven::app_config {
namespace {

constexpr std::string_view kStartPage = "/index.html";
// Inline scripts and styles that carry these get a fresh nonce on every answer.
constexpr std::string_view kScriptNoncePlaceholder = "__OXTAVEN_SCRIPT_NONCE__";
constexpr std::string_view kStyleNoncePlaceholder = "__OXTAVEN_STYLE_NONCE__";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The table key a request path names: the path without query or fragment, decoded, with exactly
// one leading "/"; the web root is the start page.
std::string request_key(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  std::string decoded = percent_decode(path);
  std::size_t first = decoded.find_first_not_of('/');
  if (first == std::string::npos) return std::string(kStartPage);
  return "/" + decoded.substr(first);
}

const AssetEntry* resolve(const AssetTable& table, const std::string& key) {
  if (const AssetEntry* e = find_asset(table, key)) return e;
  if (const AssetEntry* e = find_asset(table, key + ".html")) return e;
  std::string folder = key;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return find_asset(table, folder + "/index.html");
}

// Replaces every `placeholder` in `html` by its own fresh random nonce; returns the nonces.
std::vector<std::string> fill_nonces(std::string& html, std::string_view placeholder) {
  std::vector<std::string> nonces;
  for (std::size_t at = html.find(placeholder); at != std::string::npos; at = html.find(placeholder, at)) {
    std::array<std::uint8_t, 16> bytes{};
    random_bytes(bytes);
    std::string nonce = hex_lower(bytes);
    html.replace(at, placeholder.size(), nonce);
    at += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

}  // namespace

std::optional<AssetResponse> serve_asset_from(const AssetTable& table, std::string_view stored_policy,
                                              std::string_view request_path) {
  const std::string key = request_key(request_path);
  const AssetEntry* entry = resolve(table, key);
  if (!entry) {
    log::debug("asset " + key + " is not embedded; answering the start page");
    entry = find_asset(table, kStartPage);
    if (!entry) {
      log::error("the embedded web build has no start page");
      return std::nullopt;
    }
  }

  Result<std::string> body = decode_asset(table, *entry);
  if (!body) {
    log::error(body.error());
    return std::nullopt;
  }

  AssetResponse response{200, std::string(entry->mime_type), std::move(*body), {}};
  if (entry->key.ends_with(".html")) {
    std::vector<std::string> script_nonces = fill_nonces(response.body, kScriptNoncePlaceholder);
    std::vector<std::string> style_nonces = fill_nonces(response.body, kStyleNoncePlaceholder);
    response.headers.emplace_back(
        "Content-Security-Policy",
        page_policy(stored_policy, script_hashes_for(table, entry->key), script_nonces, style_nonces));
  }
  return response;
}

namespace {

std::string served_policy() {
  std::string policy = stored_policy();
#ifdef OXTAVEN_TEST_HOOKS
  // A test points the page at a fake gateway (OXTAVEN_TEST_GATEWAY_BASE_URL): the page may reach
  // that origin too. Never compiled into a release build.
  if (auto origin = test_gateway_origin()) {
    const auto connect = policy.find("connect-src ");
    if (connect != std::string::npos) policy.insert(connect + std::string_view("connect-src ").size(), *origin + " ");
  }
#endif
  return policy;
}

}  // namespace

std::optional<AssetResponse> serve_asset(std::string_view request_path) {
  static const std::string policy = served_policy();
  return serve_asset_from(embedded_asset_table(), policy, request_path);
}

}  // namespace oxtaven::app_config
