#pragma once
// Internal to the URL module: host parsing and percent-encoding, shared by the parser and
// the serializer. Not for other modules.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/url.h"

namespace oxtaven::url::detail {

// The WHATWG percent-encode sets. Every byte outside ASCII and every C0 control is in all of
// them; '%' is in none, so existing escapes survive.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

void percent_encode_append(std::string& out, std::string_view in, EncodeSet set);

struct Host {
  HostKind kind = HostKind::Empty;
  std::string text;  // serialised: "[...]" for IPv6, dotted decimal for IPv4
};

// The host parser. `special` is false for the hosts of non-special schemes, which are kept
// opaque (only IPv6 literals are read).
Result<Host> parse_host(std::string_view input, bool special);

}  // namespace oxtaven::url::detail
