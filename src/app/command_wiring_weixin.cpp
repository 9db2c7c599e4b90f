// Body slots of the WeChat connection.
#include "app/command_wiring.h"

namespace oxtaven::app {

void wire_weixin_commands(CommandBodies&) {}

}  // namespace oxtaven::app
