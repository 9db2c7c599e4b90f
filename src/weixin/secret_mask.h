#pragma once
// Masking of the connection's secrets (bot token, gateway API key) in texts that reach a peer,
// the status or a log.
#include <string>
#include <string_view>

namespace oxtaven::connect {

// Replaces every occurrence of `secret` in `text` by `mask`, and then every occurrence of its
// trimmed form too, so a secret stored with blanks around it is hidden however it was used. An
// empty (or blank) secret masks nothing.
std::string mask_secret(std::string text, std::string_view secret, std::string_view mask);

}  // namespace oxtaven::connect
