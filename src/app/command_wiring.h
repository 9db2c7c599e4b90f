#pragma once
// Fills the command table's body slots, one function per owning subsystem, each in its own file
// (command_wiring_<subsystem>.cpp). A subsystem wires a row by assigning its body to the slot:
//
//   void wire_chatgpt_commands(CommandBodies& b) {
//     b.check_codex_update = codex_update::check_codex_update_blocking;
//   }
#include "app/command_bodies.h"

namespace oxtaven::app {

void wire_chatgpt_commands(CommandBodies& bodies);
void wire_account_commands(CommandBodies& bodies);
void wire_weixin_commands(CommandBodies& bodies);
void wire_relay_commands(CommandBodies& bodies);

// Every slot the program's subsystems fill.
CommandBodies wired_command_bodies();

}  // namespace oxtaven::app
