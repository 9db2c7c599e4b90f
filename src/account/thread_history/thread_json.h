#pragma once
// JSON values read by the thread migration, always through the one strict reader.
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.h"

namespace oxtaven::thread_provider {

// One JSON value; errors are the reader's text.
Result<nlohmann::json> parse_json_value(std::string_view text);

}  // namespace oxtaven::thread_provider
