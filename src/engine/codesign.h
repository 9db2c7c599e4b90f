#pragma once
// The code-signing gate: proves that a bundle is OpenAI's ChatGPT/Codex app, intact and
// acceptable to Gatekeeper, before it replaces the installed app or when the installed app is
// examined.
//
// Four checks in a fixed order, stopping at the first failure: the signature verifies deeply and
// strictly; the bundle identifier is kRequiredBundleIdentifier; the signing team is
// kRequiredTeamIdentifier; Gatekeeper accepts the bundle for execution. The gate never changes
// the bundle. Errors: Io when a tool cannot start ("spawn codesign: ...", "spawn spctl: ..."),
// Signature for every refusal. Its one lasting effect is the raised open-file soft limit of the
// process (see raise_open_file_limit).
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>

#include "engine/engine_error.h"

namespace oxtaven::codex_mac_engine::codesign {

inline constexpr std::string_view kRequiredBundleIdentifier = "com.openai.codex";
inline constexpr std::string_view kRequiredTeamIdentifier = "2DC432GLL2";
// OpenAI's older ChatGPT app, recognised only to explain a refusal.
inline constexpr std::string_view kChatGptClassicIdentifier = "com.openai.chat";
inline constexpr rlim_t kWantedOpenFileLimit = 32768;

EngineStatus gate_reconstructed(std::string_view bundle);

// The gate's steps.
EngineStatus verify_signature(std::string_view bundle);
EngineStatus require_codex_bundle_identity(std::string_view bundle);
EngineResult<std::string> team_identifier(std::string_view bundle);
EngineStatus assess_gatekeeper(std::string_view bundle);

// The soft limit to set for Gatekeeper given the current limits: 32768, or `hard` when lower;
// nothing when `soft` already reaches it.
std::optional<rlim_t> wanted_soft_limit(rlim_t soft, rlim_t hard);
// Raises RLIMIT_NOFILE's soft limit as wanted_soft_limit says, for the rest of the process's life,
// logging the outcome; a failure is logged and otherwise ignored. Gatekeeper's assessment opens
// every file of a large bundle and fails with "too many open files" under the default 256.
void raise_open_file_limit();

}  // namespace oxtaven::codex_mac_engine::codesign
