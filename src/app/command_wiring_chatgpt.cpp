// Body slots of the ChatGPT app (installation, update, launch, localisation).
#include "app/command_wiring.h"

namespace oxtaven::app {

void wire_chatgpt_commands(CommandBodies&) {}

}  // namespace oxtaven::app
