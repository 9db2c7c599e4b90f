#pragma once
// What a Responses API server streams for one assistant turn, for tests that point the real
// Codex CLI at a small server of their own (support/http_text_server.h).
#include <string>
#include <string_view>

namespace oxtaven::testing {

// The server-sent events of one completed turn whose only output is the assistant message `text`.
std::string responses_answer_stream(std::string_view text);

// The server-sent events of one completed turn that asks Codex to run `command` with its
// exec_command tool; with `yield_time_ms`, Codex answers that soon with what the command printed
// while it runs on.
std::string responses_command_stream(std::string_view command, int yield_time_ms = 0);

}  // namespace oxtaven::testing
