#pragma once
// The embedded web build as the asset scheme serves it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxtaven::app_config {

struct AssetResponse {
  int status = 200;
  std::string mime_type;
  std::string body;  // decoded file bytes
  std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one request of the webview for `request_path` (the URL's path, "/assets/x.js"; a query
// or fragment is cut off, percent-escapes are decoded).
//
// Lookup: the path itself, then the path + ".html", then the path + "/index.html"; an empty path
// or "/" is "/index.html". A path not found answers the start page "/index.html" (as HTML, status
// 200): a missing file is never an error. HTML answers carry a "Content-Security-Policy" header:
// the stored policy with a script-src of 'self' plus the SHA-256 hashes of the build's scripts and
// of the page's inline scripts.
// Returns nothing only when the start page itself is missing or a stored stream does not decode,
// which a correct build never does.
std::optional<AssetResponse> serve_asset(std::string_view request_path);

}  // namespace oxtaven::app_config
