#include "weixin/secret_mask.h"

#include "base/text.h"

namespace oxtaven::connect {
namespace {

void replace_all(std::string& text, std::string_view needle, std::string_view mask) {
  if (needle.empty()) return;
  std::size_t at = 0;
  while ((at = text.find(needle, at)) != std::string::npos) {
    text.replace(at, needle.size(), mask);
    at += mask.size();
  }
}

}  // namespace

std::string mask_secret(std::string text, std::string_view secret, std::string_view mask) {
  const std::string_view trimmed = trim_unicode(secret);
  if (trimmed.empty()) return text;
  replace_all(text, secret, mask);
  replace_all(text, trimmed, mask);
  return text;
}

}  // namespace oxtaven::connect
