#pragma once
// The update feed: its address for this build and the answer it gives.
//
// The feed answers 204 when there is no update for the asking version, otherwise 200 with a JSON
// object: "version" (semantic version, an optional leading "v"), "notes" (optional text),
// "pub_date" (optional text), "url" (the HTTPS address of the signed archive) and "signature"
// (Base64 of the archive's minisign signature file).
#include <optional>
#include <string>
#include <string_view>

#include "app_config/app_config.h"
#include "base/error.h"

namespace oxtaven::shell::updater {

struct FeedEntry {
  std::string version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // the decoded signature file text
};

// "darwin" on macOS, "linux" elsewhere.
std::string_view target_name();
// "x86_64" or "aarch64" (the processor this program was built for).
std::string_view arch_name();

// Replaces every "{{target}}", "{{arch}}" and "{{current_version}}" of `endpoint`.
std::string fill_endpoint(std::string_view endpoint, std::string_view target, std::string_view arch,
                          std::string_view current_version);

// Reads a 200 answer's body. Errors: the strict reader's text, a version that is not semantic, a
// URL that is not HTTPS, a signature that is not Base64.
Result<FeedEntry> parse_feed(std::string_view body);

// Semantic-version precedence (build metadata ignored): negative, zero or positive.
int compare_versions(const app_config::SemanticVersion& a, const app_config::SemanticVersion& b);

// The last path segment of an HTTPS URL (without query or fragment); empty when it has none.
std::string url_file_name(std::string_view url);

}  // namespace oxtaven::shell::updater
