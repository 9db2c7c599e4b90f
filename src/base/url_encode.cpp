// The WHATWG percent-encode sets, expressed as the characters Boost.URL may leave unencoded.
#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>

#include "base/url_detail.h"

namespace oxtaven::url::detail {
namespace {

namespace grammar = boost::urls::grammar;

struct IsPrintableAscii {
  constexpr bool operator()(char c) const noexcept { return c >= 0x20 && c <= 0x7e; }
};

constexpr grammar::lut_chars kC0ControlKeep = grammar::lut_chars(IsPrintableAscii{}) - "%";
constexpr grammar::lut_chars kFragmentKeep = kC0ControlKeep - " \"<>`";
constexpr grammar::lut_chars kQueryKeep = kC0ControlKeep - " \"#<>";
constexpr grammar::lut_chars kSpecialQueryKeep = kQueryKeep - "'";
// As Rust's `url` crate: '^' stays literal in paths.
constexpr grammar::lut_chars kPathKeep = kQueryKeep - "?`{}";
constexpr grammar::lut_chars kUserinfoKeep = kPathKeep - "/:;=@[\\]^|";

const grammar::lut_chars& keep_set(EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control: return kC0ControlKeep;
    case EncodeSet::Fragment: return kFragmentKeep;
    case EncodeSet::Query: return kQueryKeep;
    case EncodeSet::SpecialQuery: return kSpecialQueryKeep;
    case EncodeSet::Path: return kPathKeep;
    case EncodeSet::Userinfo: return kUserinfoKeep;
  }
  return kUserinfoKeep;
}

}  // namespace

void percent_encode_append(std::string& out, std::string_view in, EncodeSet set) {
  // Boost.URL always encodes '%', which the standard never does: encode around each one.
  boost::urls::encoding_opts opts;  // upper-case hex, spaces as %20
  for (;;) {
    const auto percent = in.find('%');
    const auto piece = in.substr(0, percent);
    boost::urls::encode(boost::urls::string_view(piece.data(), piece.size()), keep_set(set), opts,
                        grammar::string_token::append_to(out));
    if (percent == std::string_view::npos) return;
    out += '%';
    in.remove_prefix(percent + 1);
  }
}

}  // namespace oxtaven::url::detail

namespace oxtaven::url {

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace oxtaven::url
