#pragma once
// Reads a Sparkle appcast (an RSS feed of update offers) into items.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_error.h"

namespace oxtaven::codex_mac_engine::appcast {

struct Enclosure {
  std::string url;           // unchanged, empty when absent
  std::uint64_t length = 0;  // 0 when absent or not a number
  std::optional<std::string> ed_signature;
  friend bool operator==(const Enclosure&, const Enclosure&) = default;
};

struct Delta {
  std::uint64_t from_build = 0;
  std::string url;
  std::uint64_t length = 0;
  std::optional<std::string> ed_signature;
  friend bool operator==(const Delta&, const Delta&) = default;
};

struct AppcastItem {
  std::uint64_t build = 0;
  std::string short_version;
  std::optional<std::string> minimum_system_version;
  std::optional<std::string> pub_date;
  Enclosure enclosure;
  std::vector<Delta> deltas;
};

struct Appcast {
  std::vector<AppcastItem> items;  // in document order

  // The item with the greatest build; among equal builds the last one in the document.
  const AppcastItem* latest() const;
};

// A feed number: unsigned 64-bit decimal after trimming white space, optional leading '+',
// digits only, no overflow.
std::optional<std::uint64_t> parse_feed_number(std::string_view text);

// The text must be a well-formed XML document (expat decides). Namespaces are resolved (an
// undeclared prefix is an error), a document type declaration is refused, and so are elements
// nested more than 256 deep; all of these give Parse with the reader's message. An element's
// text is its first child node when that node is text (adjacent CDATA and references included). Elements and attributes are matched by local name, ignoring prefixes.
// A feed without an item that has both an enclosure and a build gives NoItems.
EngineResult<Appcast> parse_appcast(std::string_view text);

}  // namespace oxtaven::codex_mac_engine::appcast
