#pragma once
// The scripts injected into the main window's top frame at document start, before any page script.
#include <string>
#include <string_view>

namespace oxtaven::shell {

// The bridge is two scripts, both for the top frame only:
// - bridge_script, in the page's world: defines window.__OXTAVEN_BRIDGE__ (invoke, listen,
//   version, exit, restart, setTheme, startDragging, setDragRegions) and sets
//   window.__OXTAVEN_NATIVE__. With `expose_raw_post` (test builds) it also defines
//   window.__OXTAVEN_TEST_POST__, which sends one raw message text and resolves with the reply text.
// - bridge_world_script, in the bridge's own world, the only one where the script message handler
//   `handler_name` exists: forwards each request event of the page's half to the handler and
//   raises the reply as an event.
std::string bridge_script(bool expose_raw_post = false);
std::string bridge_world_script(std::string_view handler_name);

// The JavaScript that delivers one event to the page's listeners. `event` is any text;
// `payload_json` must be a JSON text.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace oxtaven::shell
