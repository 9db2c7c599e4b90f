#pragma once
// The script injected into the main window's top frame at document start, before any page script.
#include <string>
#include <string_view>

namespace oxtaven::shell {

// Defines window.__OXTAVEN_BRIDGE__ (invoke, listen, version, exit, restart, setTheme,
// startDragging, setDragRegions) over the script message handler `handler_name`, and sets
// window.__OXTAVEN_NATIVE__.
std::string bridge_script(std::string_view handler_name);

// The JavaScript that delivers one event to the page's listeners. `event` is any text;
// `payload_json` must be a JSON text.
std::string event_script(std::string_view event, std::string_view payload_json);

}  // namespace oxtaven::shell
