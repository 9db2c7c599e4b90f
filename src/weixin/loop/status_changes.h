#pragma once
// The status changes the message loop makes, and the redacted error text a WeChat peer sees.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "weixin/settings.h"
#include "weixin/status.h"

namespace oxtaven::connect {

// One change of the worker's status: the fields it sets. Built by the named constructors only.
struct StatusChange {
  std::optional<std::string> state;
  std::string message;
  std::optional<std::string> account_id;
  bool has_token = false;
  std::optional<std::string> peer;  // sets lastPeerId and lastMessageAtMs
  bool count_processed = false;

  static StatusChange set_up(std::string account_id);
  // `has_owner` false: no owner is recorded, so the worker answers nobody and says so.
  static StatusChange ready(bool has_owner);
  // `outer_text` as safe_text gives it: the server's own words may be long or carry the token.
  static StatusChange poll_failed(std::string_view outer_text);
  static StatusChange expired();
  static StatusChange malformed_message();
  // A message from someone other than the recorded owner was ignored.
  static StatusChange stranger_ignored();
  static StatusChange no_context_token();
  static StatusChange notice_failed(std::string_view outer_text);
  static StatusChange processed(std::string peer);
  static StatusChange processing_failed(std::string peer, std::string_view safe_text);
};

// Takes the holder's lock, applies the change, releases it. A broken holder is left alone.
void update_status(StatusHolder& holder, const StatusChange& change);

// The text with the API key and then the bot token replaced by "[已隐藏]", cut as shown_text
// cuts it: what a status message or a peer may be shown of a text that is not ours.
std::string safe_text(std::string text, const WeixinConnectConfig& config);
// safe_text of the error's full chain. This is the only error text that reaches a WeChat peer.
std::string safe_error_chain(const ChainError& error, const WeixinConnectConfig& config);

}  // namespace oxtaven::connect
