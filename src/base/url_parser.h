#pragma once
// Internal to the URL module: the WHATWG basic URL parser, split over two files by the part
// of the URL its states read (url_parse.cpp: scheme and authority; url_parse_path.cpp: file
// hosts, path, query and fragment).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/url.h"
#include "base/url_detail.h"

namespace oxtaven::url {

class Parser {
 public:
  Parser(std::string_view input, const Url* base);
  Result<Url> run();

 private:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };
  using Step = std::optional<std::string>;  // an error text ends the parse
  static constexpr int kEof = -1;

  Step step(int c);
  Step step_scheme_or_authority(int c);
  Step step_path(int c);

  bool special() const;
  bool is_slash(int c) const { return c == '/' || (c == '\\' && special()); }
  std::string_view remaining() const;     // after the current character
  std::string_view from_pointer() const;  // from the current character on
  void copy_authority_from_base();
  void set_host(detail::Host host);
  void shorten_path();
  void begin_query();
  void begin_fragment();

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::string buffer_;
  std::ptrdiff_t p_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

namespace detail {
inline bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }
// "C:" or "C|", as the first segment of a file path.
inline bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
inline bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
}  // namespace detail

}  // namespace oxtaven::url
