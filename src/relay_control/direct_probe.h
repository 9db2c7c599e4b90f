#pragma once
// Whether the OpenAI configuration host answers along the user's own route (the system proxy
// settings, seen through our own feature), without the locale relay.
#include <string>

namespace oxtaven::commands {

// "https://<OpenAI configuration host>/v1/initialize"
std::string openai_initialize_url();

// POSTs to the initialize URL with /usr/bin/curl through the system route; true when the
// status is 200 or 401. Never fails: trouble answers false. Blocks its thread (3 s per evaluated
// PAC, 5 s for curl).
bool openai_config_reachable();

}  // namespace oxtaven::commands
