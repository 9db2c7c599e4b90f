#include "chatgpt/chatgpt_commands.h"

#include "chatgpt/persistent_locale.h"

namespace oxtaven::commands {

Result<nlohmann::json> set_chatgpt_locale_fallback(bool enabled) {
  if (auto saved = codex_persistent_locale::set_patch_fallback(enabled); !saved) return fail(std::move(saved.error()));
  return nlohmann::json(nullptr);
}

}  // namespace oxtaven::commands
