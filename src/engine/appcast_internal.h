#pragma once
// Shared between the appcast sources; not part of the library's interface.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "engine/appcast.h"

namespace oxtaven::codex_mac_engine::appcast::detail {

// Every usable item of the feed in document order, or the XML reader's message when the text is
// not a well-formed, namespace-correct document without a document type declaration, or nests
// elements deeper than the reader allows.
std::expected<std::vector<AppcastItem>, std::string> read_items(std::string_view text);

}  // namespace oxtaven::codex_mac_engine::appcast::detail
