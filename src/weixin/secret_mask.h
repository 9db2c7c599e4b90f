#pragma once
// Masking of the connection's secrets (bot token, gateway API key) in texts that reach a peer,
// the status or a log.
#include <cstddef>
#include <string>
#include <string_view>

namespace oxtaven::connect {

// How many characters of a text that is not ours a status message or a peer is shown: enough to
// tell what failed, and few enough that every reply of the worker's channel stays far inside
// what the window reads.
inline constexpr std::size_t kShownTextChars = 1500;

// Replaces every occurrence of `secret` in `text` by `mask`, and then every occurrence of its
// trimmed form too, so a secret stored with blanks around it is hidden however it was used. An
// empty (or blank) secret masks nothing.
std::string mask_secret(std::string text, std::string_view secret, std::string_view mask);

// `text` in at most kShownTextChars characters, its bytes read as UTF-8 (lossily, so no byte can
// escape the count): a longer text keeps its beginning and its end around a "…".
std::string shown_text(std::string_view text);

}  // namespace oxtaven::connect
