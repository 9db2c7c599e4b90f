#pragma once
// Reads of an app bundle and of the system: Info.plist keys through PlistBuddy, the installed
// build of OpenAI's app, the preferred architecture through lipo, and a small text document
// fetched with curl.
//
// The bundle readers never fail loudly: a missing Info.plist, a tool that cannot start or fails,
// or empty output all give nothing, and the caller decides what nothing means. Every call starts
// its tools afresh and blocks until they end; nothing is cached or locked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/process.h"
#include "engine/engine_error.h"
#include "engine/network.h"

namespace oxtaven::codex_mac_engine::sys {

inline constexpr std::string_view kCodexBundleIdentifier = "com.openai.codex";
// Used as curl's --max-filesize and again when the body is read.
inline constexpr std::uint64_t kTextLimitBytes = 8388608;

// `<bundle>/Contents/Info.plist`
std::string info_plist_path(std::string_view bundle);

std::optional<std::string> read_bundle_executable(std::string_view bundle);
std::optional<std::string> read_bundle_identifier(std::string_view bundle);
std::optional<std::string> read_bundle_short_version(std::string_view bundle);

// (bundle as passed in, CFBundleVersion) when the identifier is exactly kCodexBundleIdentifier
// and the version is a whole unsigned 64-bit decimal number.
std::optional<std::pair<std::string, std::uint64_t>> installed_codex_build_at_path(std::string_view bundle);

// The main executable's preferred architecture: "x86_64" when lipo lists it, else lipo's first.
std::optional<std::string> app_arch(std::string_view bundle);

// An unsigned 64-bit decimal: optional leading '+', then at least one ASCII digit, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text);

// Fetches `url` over HTTPS only (also after redirects) within `time_limit_secs`, at most
// kTextLimitBytes, as strict UTF-8. Reading stops one byte past the limit and curl is ended
// then, whatever length the answer announced. Errors (all Io): "spawn curl: ..." when curl cannot
// start, the size text of text_from_curl past the limit, else those of text_from_curl.
EngineResult<std::string> fetch_text_timeout_with_network(std::string_view url, std::uint64_t time_limit_secs,
                                                          const network::NetworkConfig& network);

// Turns a finished curl run into the document: "curl failed for <url> exit=<code|signal>:
// stderr='<trimmed stderr>'" on a failure status, "text response exceeded 8388608 bytes" past the
// limit, the decoder's error for invalid UTF-8; otherwise stdout untouched.
EngineResult<std::string> text_from_curl(std::string_view url, const process::ExitStatus& status,
                                         std::string_view out, std::string_view err);

}  // namespace oxtaven::codex_mac_engine::sys
