#include "app/command_wiring.h"

namespace oxtaven::app {

CommandBodies wired_command_bodies() {
  CommandBodies bodies;
  wire_chatgpt_commands(bodies);
  wire_account_commands(bodies);
  wire_weixin_commands(bodies);
  wire_relay_commands(bodies);
  return bodies;
}

}  // namespace oxtaven::app
