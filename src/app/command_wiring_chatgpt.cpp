// Body slots of the ChatGPT app (installation, update, launch, localisation).
#include "app/command_wiring.h"
#include "chatgpt/chatgpt_commands.h"
#include "chatgpt/installation_status.h"

namespace oxtaven::app {

void wire_chatgpt_commands(CommandBodies& b) {
  b.detect_codex_installation = codex_update::detect_codex_installation;
  b.set_chatgpt_locale_fallback = commands::set_chatgpt_locale_fallback;
}

}  // namespace oxtaven::app
