#pragma once
// The records of the iLink bot API's reply bodies, read strictly, and the two values derived from
// an inbound message: its text and its de-duplication key.
//
// Reading (read_ilink_record): one JSON object; unlisted keys are skipped; a listed key given
// twice, a wrong type, null outside the four optional records, an integer with a fraction or
// exponent or out of its range, nesting past 127 levels, or bytes after the value fail the whole
// body with the reader's detail text and its line and column ("invalid type: null, expected a
// string at line 1 column 12"). Absent keys take 0, "", [] or none; only WeixinQrCode has
// required keys. Sizes and meanings are the callers' to judge.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/strict_json.h"

namespace oxtaven::connect::weixin {

// Limits of what a long-poll reply may carry. Reading keeps one element past each list limit and
// only checks the syntax of the rest, so an over-long list is refused at the cost of what was
// kept, however much padding the body holds.
inline constexpr std::size_t kMaxPolledMessages = 512;  // more in one reply: the reply is refused
inline constexpr std::size_t kMaxMessageItems = 64;     // more in one message: it is malformed
// The longest cursor a reply may hand over, and so the longest the state file keeps.
inline constexpr std::size_t kMaxCursorBytes = 262144;

// ilink/bot/get_bot_qrcode
struct WeixinQrCode {
  std::string qrcode;              // the login's key, sent back when polling its status
  std::string qrcode_img_content;  // what the QR image encodes
};

// ilink/bot/get_qrcode_status
struct WeixinQrStatus {
  std::string status;
  std::string bot_token;
  std::string ilink_bot_id;
  std::string baseurl;
  std::string ilink_user_id;
  std::string redirect_host;
};

struct WeixinTextItem {
  std::string text;
};
struct WeixinVoiceItem {
  std::string text;
};

struct WeixinReferenceMessage;

// One part of a message: type 1 text, 3 voice; other types carry no text.
struct WeixinMessageItem {
  std::int64_t type = 0;
  std::optional<WeixinTextItem> text_item;
  std::optional<WeixinVoiceItem> voice_item;
  std::unique_ptr<WeixinReferenceMessage> ref_msg;  // the message this part quotes
};

// A quoted message; the quoted item is owned, so a message's items form a tree.
struct WeixinReferenceMessage {
  std::string title;
  std::unique_ptr<WeixinMessageItem> message_item;
};

// One inbound message.
struct WeixinMessage {
  std::int64_t seq = 0;
  std::int64_t message_id = 0;
  std::string from_user_id;  // the sender, to whom replies go
  std::string client_id;
  std::int64_t create_time_ms = 0;
  std::int64_t message_type = 0;
  std::int64_t message_state = 0;
  strict_json::CappedList<WeixinMessageItem, kMaxMessageItems + 1> item_list;
  std::string context_token;  // carried back by every reply to this message

  // The text of the first item that yields one (see message_item_text), or none.
  std::optional<std::string> text() const;
  // "<from_user_id trimmed>|<message_id>|<seq>|<create_time_ms>|<client_id trimmed>", nothing escaped.
  std::string dedup_key() const;
};

// ilink/bot/getupdates
struct WeixinUpdates {
  std::int64_t ret = 0;
  std::int64_t errcode = 0;
  std::string errmsg;
  strict_json::CappedList<WeixinMessage, kMaxPolledMessages + 1> msgs;
  std::string get_updates_buf;              // the cursor for the next poll
  std::uint64_t longpolling_timeout_ms = 0;  // the window the server suggests
};

// ilink/bot/sendmessage, per chunk
struct WeixinSendResponse {
  std::int64_t ret = 0;
  std::int64_t errcode = 0;
  std::string errmsg;
};

// The text of one item: the trimmed text of its text part (type 1) or voice part (type 3), none
// when that part is missing or blank. A quote puts "[引用: <title> | <quoted text>]" and a line
// feed in front, with the blank parts left out (no bracket at all when both are).
std::optional<std::string> message_item_text(const WeixinMessageItem& item);

inline auto json_record(strict_json::Tag<WeixinQrCode>) {
  using R = WeixinQrCode;
  using strict_json::field;
  return strict_json::record("WeixinQrCode", field("qrcode", &R::qrcode),
                             field("qrcode_img_content", &R::qrcode_img_content));
}

inline auto json_record(strict_json::Tag<WeixinQrStatus>) {
  using R = WeixinQrStatus;
  using strict_json::field;
  using strict_json::or_default;
  return strict_json::record("WeixinQrStatus", field("status", &R::status, or_default),
                             field("bot_token", &R::bot_token, or_default),
                             field("ilink_bot_id", &R::ilink_bot_id, or_default),
                             field("baseurl", &R::baseurl, or_default),
                             field("ilink_user_id", &R::ilink_user_id, or_default),
                             field("redirect_host", &R::redirect_host, or_default));
}

inline auto json_record(strict_json::Tag<WeixinTextItem>) {
  return strict_json::record("WeixinTextItem", strict_json::field("text", &WeixinTextItem::text, strict_json::or_default));
}
inline auto json_record(strict_json::Tag<WeixinVoiceItem>) {
  return strict_json::record("WeixinVoiceItem",
                             strict_json::field("text", &WeixinVoiceItem::text, strict_json::or_default));
}

inline auto json_record(strict_json::Tag<WeixinMessageItem>) {
  using R = WeixinMessageItem;
  using strict_json::field;
  using strict_json::or_default;
  return strict_json::record("WeixinMessageItem", field("type", &R::type, or_default),
                             field("text_item", &R::text_item), field("voice_item", &R::voice_item),
                             field("ref_msg", &R::ref_msg));
}

inline auto json_record(strict_json::Tag<WeixinReferenceMessage>) {
  using R = WeixinReferenceMessage;
  using strict_json::field;
  return strict_json::record("WeixinReferenceMessage", field("title", &R::title, strict_json::or_default),
                             field("message_item", &R::message_item));
}

inline auto json_record(strict_json::Tag<WeixinMessage>) {
  using R = WeixinMessage;
  using strict_json::field;
  using strict_json::or_default;
  return strict_json::record(
      "WeixinMessage", field("seq", &R::seq, or_default), field("message_id", &R::message_id, or_default),
      field("from_user_id", &R::from_user_id, or_default), field("client_id", &R::client_id, or_default),
      field("create_time_ms", &R::create_time_ms, or_default), field("message_type", &R::message_type, or_default),
      field("message_state", &R::message_state, or_default), field("item_list", &R::item_list, or_default),
      field("context_token", &R::context_token, or_default));
}

inline auto json_record(strict_json::Tag<WeixinUpdates>) {
  using R = WeixinUpdates;
  using strict_json::field;
  using strict_json::or_default;
  return strict_json::record("WeixinUpdates", field("ret", &R::ret, or_default),
                             field("errcode", &R::errcode, or_default), field("errmsg", &R::errmsg, or_default),
                             field("msgs", &R::msgs, or_default),
                             field("get_updates_buf", &R::get_updates_buf, or_default),
                             field("longpolling_timeout_ms", &R::longpolling_timeout_ms, or_default));
}

inline auto json_record(strict_json::Tag<WeixinSendResponse>) {
  using R = WeixinSendResponse;
  using strict_json::field;
  using strict_json::or_default;
  return strict_json::record("WeixinSendResponse", field("ret", &R::ret, or_default),
                             field("errcode", &R::errcode, or_default), field("errmsg", &R::errmsg, or_default));
}

// Reads a complete reply body as one of the records above. The error is the reader's detail text,
// to which callers add their own context.
template <class Record>
ChainResult<Record> read_ilink_record(std::string_view body) {
  auto r = strict_json::read<Record>(body);
  if (!r) return std::unexpected(ChainError(std::move(r.error())));
  return std::move(*r);
}

}  // namespace oxtaven::connect::weixin
