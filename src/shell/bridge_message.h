#pragma once
// The calling convention between the page and the shell, on the native side.
//
// The page sends one JSON text per call:
//   {"kind": "invoke", "name": <command>, "args": <object>}    a named command of the program
//   {"kind": "shell",  "call": <shell call>, "args": <object>} a built-in call of the shell
// and gets back one JSON text: {"ok": true, "value": <answer>} or {"ok": false, "error": <text>}.
// The injected bridge script turns the second into a rejection with the plain text.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace oxtaven::shell {

// Longest message the page may send; larger ones are answered with an error unread.
inline constexpr std::size_t kMaxMessageBytes = 1 << 20;
// Deepest nesting of arrays and objects in a message; writing a value back out recurses.
inline constexpr int kMaxMessageDepth = 64;

struct BridgeMessage {
  enum class Kind { Invoke, ShellCall };
  Kind kind = Kind::Invoke;
  std::string name;     // command name or shell call
  nlohmann::json args;  // null when the page sent none
};

// Reads one message. Errors (texts the page receives): too large, not JSON (a key given twice
// in one object, or nesting deeper than kMaxMessageDepth, counts as not JSON), or not of the
// shape above.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// The reply texts.
std::string reply_value(std::string_view value_json);
std::string reply_error(std::string_view text);

// The answer to a command name that the program does not know.
std::string unknown_command_text(std::string_view name);
// The answer to a shell call that the permission table refuses, or that the shell does not have.
std::string refused_call_text(std::string_view call);
std::string unknown_call_text(std::string_view call);

}  // namespace oxtaven::shell
