#pragma once
// URLs parsed and serialised the way the WHATWG URL Standard (and so every browser and Rust's
// `url` crate) does it. Every module that parses, checks or rebuilds a URL uses this one type,
// so "the parsed host", "the serialisation" and "an empty query" mean the same thing everywhere.
//
// What parsing does to the text, in short:
// - leading and trailing C0 controls and spaces are stripped; tabs and newlines are removed
//   anywhere; invalid UTF-8 is read as U+FFFD;
// - the scheme is lower-cased; in special schemes (http, https, ws, wss, ftp, file) a `\`
//   before the query counts as `/`, and any number of slashes may follow "scheme:";
// - hosts of special schemes are percent-decoded, then mapped by UTS #46 (ICU): ASCII is
//   lower-cased and non-ASCII names become punycode ("xn--..."), never refused for being
//   non-ASCII; a host that then holds a forbidden character is refused;
// - hosts ending in a number are IPv4: decimal, hex (0x) and octal (leading 0) parts and the
//   short forms (a, a.b, a.b.c) are read and written back as dotted decimal; IPv6 literals are
//   written back compressed, lower-case, in brackets;
// - a port equal to the scheme's default (http/ws 80, https/wss 443, ftp 21) is dropped;
// - `.` and `..` path segments (also as %2e) are resolved; the empty path of a special
//   scheme becomes "/";
// - characters outside each component's allowed set are percent-encoded; existing escapes
//   are kept as written.
//
// Errors are the English texts of the `url` crate: "relative URL without a base",
// "relative URL with a cannot-be-a-base base", "empty host", "invalid port number",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character",
// "invalid international domain name".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oxtaven::url {

enum class HostKind {
  None,    // no host at all ("mailto:x", "foo:/path")
  Empty,   // an empty host ("file:///tmp", "foo://")
  Domain,  // a domain of a special scheme, ASCII (punycode) and lower-case
  Ipv4,    // written as dotted decimal
  Ipv6,    // written in brackets, e.g. "[::1]"
  Opaque,  // the host of a non-special scheme, kept as written (percent-encoded)
};

class Url {
 public:
  // The whole serialisation, exactly as the WHATWG serializer writes it.
  const std::string& href() const { return href_; }
  const std::string& to_string() const { return href_; }

  // Lower-case scheme without the ":".
  std::string_view scheme() const { return scheme_; }
  bool is_special() const;

  // Percent-encoded. Empty when absent: the standard does not tell an empty user name or
  // password from a missing one (the serialisation drops both).
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  bool has_host() const { return host_kind_ != HostKind::None; }
  HostKind host_kind() const { return host_kind_; }
  // The host as serialised: "example.com", "127.0.0.1", "[::1]"; empty when there is none.
  std::string_view host() const { return host_; }

  // The port written in the URL, absent when none was written or it was the default.
  std::optional<std::uint16_t> port() const { return port_; }
  // The written port, else the scheme's default port, else absent.
  std::optional<std::uint16_t> port_or_known_default() const;
  // 80 for http and ws, 443 for https and wss, 21 for ftp; absent for any other scheme.
  static std::optional<std::uint16_t> default_port(std::string_view scheme);

  // The serialised path: "/a/b" for hierarchical URLs, the text after "scheme:" for opaque ones.
  std::string path() const;
  bool has_opaque_path() const { return opaque_path_; }
  // The segments of a hierarchical path, percent-encoded ("/a/b/" gives "a", "b", "");
  // empty for an opaque path.
  const std::vector<std::string>& path_segments() const { return segments_; }

  // Without the leading "?" / "#". A bare "?" gives an empty query, no "?" gives none.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool has_query() const { return query_.has_value(); }
  bool has_fragment() const { return fragment_.has_value(); }

  // "scheme://host[:port]" for http, https, ws, wss and ftp, and for a blob: URL wrapping an
  // http or https URL; "null" for every other URL, whose origin is opaque.
  std::string origin() const;

  // Resolves `relative` against this URL, as a browser resolves a link on a page at this URL.
  Result<Url> join(std::string_view relative) const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class Parser;  // the WHATWG parser fills the fields
  Url() = default;
  void serialize();

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::None;
  std::string host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_;  // the path when opaque_path_
  std::vector<std::string> segments_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses an absolute URL.
Result<Url> parse(std::string_view input);

// The application/x-www-form-urlencoded form of one name or value: ASCII letters, digits and
// "*-._" stay, a space becomes '+', every other byte becomes %XX (upper-case hex).
std::string form_urlencode(std::string_view text);
// Parses `input` relative to `base` (an absolute URL text is taken as it is).
Result<Url> parse(std::string_view input, const Url& base);

}  // namespace oxtaven::url
