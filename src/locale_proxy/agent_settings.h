#pragma once
// The agent settings file `system-proxy-agent.json`: how the main program tells the helper
// daemon which relay host to use and whether the relay is on.
//
// Forms written (compact JSON, keys in ascending order, no line feed):
//   {"enabled":true,"host":"<host>"}   switching on
//   {"enabled":false,"host":"<host>"}  switching off
//   {"host":"<host>"}                  the proxy sync mode's agent (reads as on)
// Every reader counts the relay as on unless the member "enabled" is the JSON literal false.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/strict_json_declare.h"

namespace oxtaven::system_locale_proxy {

inline constexpr std::string_view kAgentFileName = "system-proxy-agent.json";

// The record the proxy sync mode reads: a required string `host`; every other key, "enabled"
// included, is ignored.
struct AgentSettings {
  std::string host;
};

constexpr auto json_record(strict_json::Tag<AgentSettings>) {
  // A derived reader also takes the fields as an array: ["gw.example"].
  return strict_json::record("AgentSettings", strict_json::field("host", &AgentSettings::host)).accepting_array();
}

// Reads the typed record. Errors: the strict JSON reader's text ("missing field `host`", ...).
Result<AgentSettings> read_agent_settings(std::string_view bytes);

// What the window start and the daemon read from the file.
struct AgentFile {
  bool enabled = true;              // false only when "enabled" is the literal false
  std::optional<std::string> host;  // present only when "host" is a string that passes valid_host
};

// Reads the generic form: any JSON value; a value that is not an object gives an AgentFile with
// `enabled` true and no host. Errors: the JSON reader's text when the bytes are not JSON.
Result<AgentFile> parse_agent_file(std::string_view bytes);

// The file in `folder` read whole and parsed as above; nothing when it is missing, cannot be
// read or is not JSON.
std::optional<AgentFile> load_agent_file(const std::filesystem::path& folder);

// The bytes of one written form: with `enabled` absent the "host"-only form.
std::string agent_file_bytes(std::string_view host, std::optional<bool> enabled);

// Writes the file into `folder` atomically (a private temporary sibling, flushed, renamed), so a
// reader polling it never sees a torn file. With `create_folder` missing parents are created
// (mode 0777 before the umask); without it a missing folder is an error. Errors: the system's
// text of the failed step.
Status write_agent_file(const std::filesystem::path& folder, std::string_view host, std::optional<bool> enabled,
                        bool create_folder);

}  // namespace oxtaven::system_locale_proxy
