#pragma once
// Switches a freshly started ChatGPT/Codex app to simplified Chinese over its DevTools endpoint:
// find the app's main page in the endpoint's /json/list, open that page's websocket, and evaluate
// one script in the page that sets the app's own `localeOverride` setting to "zh-CN".
//
// Nothing is reported to the caller. The only outputs are the setting inside the app and one line
// on standard error: "ChatGPT official language task: applied" or "... deferred".
//
// Before anything is sent to the port, the sockets listening on it must all belong to processes
// whose executable lies inside the app bundle: another local program listening there must neither
// receive the page script nor pass for the app. A port held by anyone else ends the task with the
// "deferred" line at once; a port nobody listens on yet is tried again until the deadline.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace oxtaven::codex_locale {

struct InjectionTimings {
  std::chrono::milliseconds discovery{5000};     // finding the page, from the start of the call
  std::chrono::milliseconds list_read{2000};     // each read of a discovery connection, which the
                                                 // discovery deadline never cuts below this
  std::chrono::milliseconds retry_pause{200};    // after a failed discovery attempt
  std::chrono::milliseconds evaluation{5000};    // waiting for the evaluation's reply, in all
  std::chrono::milliseconds message_read{3000};  // each websocket read
  std::chrono::milliseconds message_write{1000}; // each websocket write
};

// Blocks its thread until done: at most the discovery time plus the attempt under way when it
// passes (each of its two connections held to the list read limit), plus one evaluation.
void apply_official_language_after_start(const std::filesystem::path& bundle, std::uint16_t port,
                                         InjectionTimings timings = {});

// A page target of the app's main window: `type` "page", a string `webSocketDebuggerUrl`, and a
// `url` (empty when missing or not a string) that, ASCII lower-cased, contains neither
// "avatar-overlay" nor "quick-chat" and is "app://-/index.html" or starts with it and "?" or "#".
bool is_supported_target(const nlohmann::json& target);

// The websocket address of the target to use from a /json/list answer: the first page whose
// `url` is "app://-/index.html" ignoring ASCII case, else the first supported target.
std::optional<std::string> choose_target(const nlohmann::json& targets);

// The page script, an expression whose value is a promise of {status, route | reason}.
std::string_view official_locale_script();

// The one message sent on the page's websocket: compact JSON {"id":1,"method":"Runtime.evaluate",
// "params":{"awaitPromise":true,"expression":<script>,"returnByValue":true}}.
std::string evaluation_request();

// "applied" when a reply with id 1 has no `error`, no `result.exceptionDetails`, and
// `result.result.value.status` == "applied"; "deferred" for anything else.
std::string_view outcome_of_reply(const nlohmann::json& reply);

}  // namespace oxtaven::codex_locale
