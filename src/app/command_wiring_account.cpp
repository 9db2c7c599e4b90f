// Body slots of the Codex account (configuration, own login, keychain records, session).
#include "app/command_wiring.h"

namespace oxtaven::app {

void wire_account_commands(CommandBodies&) {}

}  // namespace oxtaven::app
