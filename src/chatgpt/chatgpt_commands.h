#pragma once
// Command bodies of this module that the dispatcher calls by name. The argument checks, the task
// guard and the hop to the blocking pool are the dispatcher's; each body returns its answer or
// one error text.
//
// `detect_codex_installation` is codex_update::detect_codex_installation (its record's to_json()).
#include <nlohmann/json.hpp>

#include "base/error.h"

namespace oxtaven::commands {

// `set_chatgpt_locale_fallback` (`enabled`): answers null, or the text of set_patch_fallback.
Result<nlohmann::json> set_chatgpt_locale_fallback(bool enabled);

}  // namespace oxtaven::commands
