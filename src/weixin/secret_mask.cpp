#include "weixin/secret_mask.h"

#include <vector>

#include "base/text.h"

namespace oxtaven::connect {
namespace {

// Every non-overlapping occurrence of `needle`, left to right, replaced by `mask`, in one pass
// over the text (Knuth-Morris-Pratt): the cost stays linear in the text and the needle however
// the two repeat themselves, so a long hostile text cannot make masking slow.
std::string replace_all(const std::string& text, std::string_view needle, std::string_view mask) {
  if (needle.empty() || text.size() < needle.size()) return text;
  // border[i]: length of the longest proper border of needle[0..i].
  std::vector<std::size_t> border(needle.size(), 0);
  for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
    if (needle[i] == needle[k]) ++k;
    border[i] = k;
  }
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // text before this is in `out` already
  std::size_t matched = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (matched > 0 && text[i] != needle[matched]) matched = border[matched - 1];
    if (text[i] == needle[matched]) ++matched;
    if (matched == needle.size()) {
      const std::size_t start = i + 1 - needle.size();
      out.append(text, copied, start - copied);
      out.append(mask);
      copied = i + 1;
      matched = 0;  // occurrences do not overlap
    }
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace

std::string mask_secret(std::string text, std::string_view secret, std::string_view mask) {
  const std::string_view trimmed = trim_unicode(secret);
  if (trimmed.empty()) return text;
  text = replace_all(text, secret, mask);
  if (trimmed.size() != secret.size()) text = replace_all(text, trimmed, mask);
  return text;
}

std::string shown_text(std::string_view text) {
  std::string valid = utf8_lossy(text);
  // Where each character starts; a text within the limit is shown whole.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < valid.size(); ++i)
    if ((static_cast<unsigned char>(valid[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= kShownTextChars) return valid;
  // An error chain names its outermost step first and its cause last, with whatever a child
  // printed in between: keep both ends, so a cut never drops the cause that classifies it.
  constexpr std::string_view kGap = "…";
  const std::size_t head = (kShownTextChars - 1) / 2;
  const std::size_t tail = kShownTextChars - 1 - head;
  return valid.substr(0, starts[head]) + std::string(kGap) + valid.substr(starts[starts.size() - tail]);
}

}  // namespace oxtaven::connect
