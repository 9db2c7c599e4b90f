#pragma once
// The WeChat connection's wiring with the services it is given (the program's own, or a test's
// fakes).
#include "app/command_bodies.h"
#include "weixin/commands/command_slots.h"

namespace oxtaven::app {

// The remembered session's device token, the installed app's Codex tool and this program's file.
commands::weixin::Services default_weixin_services();

void wire_weixin_commands(CommandBodies& bodies, commands::weixin::Services services);

}  // namespace oxtaven::app
