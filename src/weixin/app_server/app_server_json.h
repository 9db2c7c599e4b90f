#pragma once
// The JSON side of the Codex app-server wire: the line form of a message, the loose text search
// over the app-server's values, error texts of responses and the fixed replies to the requests
// the app-server sends back.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace oxtaven::connect::app_server {

// Incoming lines nested deeper than this are skipped like any other line that is not JSON, so
// that every walk over a parsed message stays shallow.
inline constexpr std::size_t kMaxNesting = 128;

// One message as written on the wire: compact, keys in ascending byte order at every level,
// non-ASCII as UTF-8 (invalid UTF-8 in a string becomes U+FFFD), then one line feed.
std::string encode_line(const nlohmann::json& value);

// The value of one incoming line, or nothing when the line (already trimmed) is blank, is not
// exactly one JSON value, or nests deeper than kMaxNesting.
std::optional<nlohmann::json> parse_line(std::string_view line);

// The text found in `value`: a string is itself; an array joins what its elements give with line
// feeds; an object gives what the first of `keys` it holds gives. Other members are never
// searched; null, booleans and numbers give nothing.
std::optional<std::string> deep_string(const nlohmann::json* value, std::initializer_list<std::string_view> keys);

// Nothing when `message` has no `error` member; otherwise the error's text ("message", then
// "error"), or the member's compact JSON when no text is found ("null" for null).
std::optional<std::string> rpc_error(const nlohmann::json& message);

// A request of the app-server: an `id` member (any value) and a string `method`.
bool is_server_request(const nlohmann::json& message);
// A response to request `id`: its `id` is that non-negative integer (never a string or a float).
bool is_response_to(const nlohmann::json& message, std::uint64_t id);

// The fixed reply to a request of the app-server (the caller checks it has an `id`).
nlohmann::json server_request_reply(const nlohmann::json& request);

// The agent's answer text in an `item/completed` notification, trimmed; nothing when blank or
// when the item is not an agent message.
std::optional<std::string> extract_completed_agent_text(const nlohmann::json& message);

}  // namespace oxtaven::connect::app_server
