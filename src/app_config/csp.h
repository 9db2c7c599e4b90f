#pragma once
// The content security policy: the stored text and its amendment for one served page.
#include <span>
#include <string>
#include <string_view>

namespace oxtaven::app_config {

// The stored policy of the build: default-src, connect-src, img-src, style-src, font-src,
// object-src, base-uri and frame-ancestors, in this order, joined by "; ". connect-src names the
// account gateway's two HTTPS origins, and the UI development server's origins only in a build
// configured for it.
std::string stored_policy();

// The same policy for any gateway hosts (stored_policy() gives it this build's settings).
std::string policy_text(std::string_view gateway_host, std::string_view gateway_second_host, bool dev_server_origins);

// `policy` amended for one page. When there are script hashes or script nonces, script-src is
// made to hold 'self' (the directive is appended when the policy has none) followed by the hashes
// and "'nonce-<n>'" sources; style nonces are added to style-src the same way. With nothing to
// add, the policy comes back unchanged.
std::string page_policy(std::string_view policy, std::span<const std::string_view> script_hashes,
                        std::span<const std::string> script_nonces = {},
                        std::span<const std::string> style_nonces = {});

}  // namespace oxtaven::app_config
