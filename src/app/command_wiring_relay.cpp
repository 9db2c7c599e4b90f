// Body slots of the locale relay control.
#include "app/command_wiring.h"

namespace oxtaven::app {

void wire_relay_commands(CommandBodies&) {}

}  // namespace oxtaven::app
