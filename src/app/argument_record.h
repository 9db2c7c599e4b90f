#pragma once
// Command arguments that are records are read by the program's one strict JSON reader, with its
// texts. Those texts quote the value that did not fit; an argument error never carries a value
// (a token or a host typed into the wrong field must not come back), so the quote is cut out.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/strict_json.h"

namespace oxtaven::app {

// "invalid type: string \"x\", expected u16 at line 1 column 9" -> "invalid type: string,
// expected u16 at line 1 column 9"; every other text is kept as it is.
std::string without_values(std::string_view reader_error);

// `T` read from the argument's value, which the bridge has already parsed without duplicate keys.
template <class T>
Result<T> read_argument_record(const nlohmann::json& value) {
  auto read = strict_json::read<T>(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!read) return fail(without_values(read.error()));
  return read;
}

}  // namespace oxtaven::app
