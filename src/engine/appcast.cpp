#include "engine/appcast.h"

#include <string>

#include "base/log.h"
#include "base/text.h"
#include "engine/appcast_internal.h"

namespace oxtaven::codex_mac_engine::appcast {

std::optional<std::uint64_t> parse_feed_number(std::string_view text) {
  text = trim_unicode(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

const AppcastItem* Appcast::latest() const {
  const AppcastItem* best = nullptr;
  for (const auto& item : items)
    if (!best || item.build >= best->build) best = &item;
  return best;
}

EngineResult<Appcast> parse_appcast(std::string_view text) {
  log::debug("parse appcast XML start len=" + std::to_string(text.size()));
  auto refuse = [](std::string message) {
    log::warn("parse appcast XML failed error=" + message);
    return engine_fail(EngineError::parse(std::move(message)));
  };

  auto items = detail::read_items(text);
  if (!items) return refuse(std::move(items.error()));
  Appcast appcast{std::move(*items)};
  if (appcast.items.empty()) {
    log::warn("parse appcast produced no usable items");
    return engine_fail(EngineError::no_items());
  }
  const AppcastItem* latest = appcast.latest();
  log::info("parse appcast succeeded items=" + std::to_string(appcast.items.size()) +
            " latest_build=" + std::to_string(latest->build) + " short_version=" + latest->short_version);
  return appcast;
}

}  // namespace oxtaven::codex_mac_engine::appcast
