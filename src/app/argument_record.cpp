#include "app/argument_record.h"

namespace oxtaven::app {

std::string without_values(std::string_view reader_error) {
  std::string text(reader_error);
  for (std::string_view lead : {"invalid type: ", "invalid value: "}) {
    const auto start = text.find(lead);
    if (start == std::string::npos) continue;
    const auto unexpected = start + lead.size();
    const auto end = text.find(", expected ", unexpected);
    if (end == std::string::npos) continue;
    // The kind ("string", "integer", "floating point") stays; the quoted value after it goes.
    const auto quote = text.find_first_of("\"`", unexpected);
    if (quote == std::string::npos || quote >= end) continue;
    const auto from = quote > unexpected ? quote - 1 : quote;  // with the blank before the quote
    text.erase(from, end - from);
  }
  return text;
}

}  // namespace oxtaven::app
