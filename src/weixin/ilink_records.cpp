#include "weixin/ilink_records.h"

#include "base/text.h"

namespace oxtaven::connect::weixin {

std::optional<std::string> message_item_text(const WeixinMessageItem& item) {
  const std::string* raw = nullptr;
  if (item.type == 1 && item.text_item) raw = &item.text_item->text;
  if (item.type == 3 && item.voice_item) raw = &item.voice_item->text;
  if (!raw) return std::nullopt;
  std::string_view text = trim_unicode(*raw);
  if (text.empty()) return std::nullopt;
  if (!item.ref_msg) return std::string(text);

  std::string quote;
  std::string_view title = trim_unicode(item.ref_msg->title);
  if (!title.empty()) quote = title;
  if (item.ref_msg->message_item) {
    if (auto quoted = message_item_text(*item.ref_msg->message_item)) {
      if (!quote.empty()) quote += " | ";
      quote += *quoted;
    }
  }
  if (quote.empty()) return std::string(text);
  return "[引用: " + quote + "]\n" + std::string(text);
}

std::optional<std::string> WeixinMessage::text() const {
  for (const auto& item : item_list) {
    if (auto t = message_item_text(item)) return t;
  }
  return std::nullopt;
}

std::string WeixinMessage::dedup_key() const {
  std::string key(trim_unicode(from_user_id));
  key += '|' + std::to_string(message_id) + '|' + std::to_string(seq) + '|' + std::to_string(create_time_ms) + '|';
  key += trim_unicode(client_id);
  return key;
}

}  // namespace oxtaven::connect::weixin
