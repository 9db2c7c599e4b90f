#pragma once
// The WeChat connection settings: the stored record, its two JSON forms, and the normalised copy
// the worker's loop runs on.
//
// The record is kept in `weixin-connect-settings.json` (see settings_file.h) and handed once, in
// its compact form, to each worker on its standard input.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/strict_json.h"

namespace oxtaven::connect {

// The iLink API base URL used when none is stored: an HTTPS origin without a path.
std::string default_ilink_base_url();
// The account gateway base URL: HTTPS on the gateway host (a build setting), path /v1.
std::string account_gateway_base_url();
// The account gateway base URL that settings written by earlier versions may still hold; a start
// moves such settings to account_gateway_base_url().
std::string former_gateway_base_url();

inline constexpr std::string_view kDefaultModel = "gpt-6-luna";
inline constexpr std::string_view kDefaultSandbox = "danger-full-access";

struct WeixinConnectSettings {
  bool enabled = false;
  std::string baseUrl = default_ilink_base_url();
  std::string token;
  std::string accountId;
  std::string routeTag;
  std::string workDir;
  std::string model = std::string(kDefaultModel);
  std::string sandbox = std::string(kDefaultSandbox);
  std::string codexPath;
  // The signed-in user's device token: the relay's API key and the worker's account key.
  std::string codexApiKey;
  std::string codexGatewayBaseUrl = account_gateway_base_url();
  // The iLink user id of the account's owner, set at QR confirmation; the worker answers only them.
  std::string ownerUserId;

  static WeixinConnectSettings defaults() { return {}; }
  friend bool operator==(const WeixinConnectSettings&, const WeixinConnectSettings&) = default;
};

// Every key is optional (a missing one keeps its default); unlisted keys are ignored; a key given
// twice, null or a wrong type is an error. The record is named "struct WeixinConnectSettings".
inline auto json_record(strict_json::Tag<WeixinConnectSettings>) {
  using S = WeixinConnectSettings;
  using strict_json::field;
  using strict_json::or_default;
  return strict_json::record(
      "WeixinConnectSettings", field("enabled", &S::enabled, or_default), field("baseUrl", &S::baseUrl, or_default),
      field("token", &S::token, or_default), field("accountId", &S::accountId, or_default),
      field("routeTag", &S::routeTag, or_default), field("workDir", &S::workDir, or_default),
      field("model", &S::model, or_default), field("sandbox", &S::sandbox, or_default),
      field("codexPath", &S::codexPath, or_default), field("codexApiKey", &S::codexApiKey, or_default),
      field("codexGatewayBaseUrl", &S::codexGatewayBaseUrl, or_default),
      field("ownerUserId", &S::ownerUserId, or_default));
}

// The file form: every key in record order, two-space indentation, no trailing newline.
std::string settings_to_pretty_json(const WeixinConnectSettings& settings);
// The worker's standard-input form: the same keys, compact.
std::string settings_to_compact_json(const WeixinConnectSettings& settings);
// Strict reading of either form; the error is the JSON reader's text.
Result<WeixinConnectSettings> read_settings_json(std::string_view bytes);

// The settings as the worker's loop uses them: the text fields, without `enabled`. Never written.
struct WeixinConnectConfig {
  std::string baseUrl;
  std::string token;
  std::string accountId;
  std::string routeTag;
  std::string workDir;
  std::string model;
  std::string sandbox;
  std::string codexPath;
  std::string codexApiKey;
  std::string codexGatewayBaseUrl;
  std::string ownerUserId;

  static WeixinConnectConfig from_settings(const WeixinConnectSettings& settings);
  // Trims every field; empty base URLs, model and gateway take their defaults, trailing '/' go
  // from the two URLs, and a sandbox other than "danger-full-access" or "workspace-write"
  // (case-sensitive) becomes "read-only".
  static WeixinConnectConfig normalized(WeixinConnectConfig config);
  friend bool operator==(const WeixinConnectConfig&, const WeixinConnectConfig&) = default;
};

// Checks the account gateway base URL a user saves: trimmed, absolute, https (http only on
// localhost, 127.0.0.1 or [::1]), no user name, password, query or fragment (a bare "?" or "#"
// counts). Gives the parser's serialisation without trailing '/'.
// Errors (outer text): "Gateway 地址无效" (the parser's error below it), "Gateway 必须使用 HTTPS",
// "Gateway 地址包含不允许的内容".
ChainResult<std::string> validate_codex_gateway_base_url(std::string_view text);

// Trims Unicode white space at both ends and removes every trailing '/'.
std::string trim_trailing_slashes(std::string_view text);

}  // namespace oxtaven::connect
