// The WHATWG basic URL parser, state by state (without the state overrides of the setters,
// which nothing here uses). The input is walked byte by byte: every character the states look
// at is ASCII, and other bytes only pass through to percent-encoding or the host parser.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/url.h"
#include "base/url_detail.h"

namespace oxtaven::url {
namespace {

using detail::EncodeSet;

constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Strips leading and trailing C0 controls and spaces and drops every tab and newline.
std::string preprocess(std::string_view raw) {
  std::string decoded = is_valid_utf8(raw) ? std::string(raw) : utf8_lossy(raw);
  std::string_view in = decoded;
  while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
  while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  std::string out;
  out.reserve(in.size());
  for (char c : in) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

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

}  // namespace

class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(preprocess(input)), base_(base) {}

  Result<Url> run() {
    const auto n = static_cast<std::ptrdiff_t>(input_.size());
    for (p_ = 0;; ++p_) {
      const int c = p_ < n ? static_cast<unsigned char>(input_[static_cast<std::size_t>(p_)]) : kEof;
      if (auto error = step(c)) return fail(std::move(*error));
      if (p_ >= n) break;
    }
    url_.serialize();
    return std::move(url_);
  }

 private:
  using Step = std::optional<std::string>;  // an error text ends the parse

  bool special() const { return is_special_scheme(url_.scheme_); }
  bool is_slash(int c) const { return c == '/' || (c == '\\' && special()); }

  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(p_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view from_pointer() const {
    const auto at = static_cast<std::size_t>(p_);
    return at <= input_.size() ? std::string_view(input_).substr(at) : std::string_view();
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_kind_ = base_->host_kind_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }
  void set_host(detail::Host host) {
    url_.host_kind_ = host.kind;
    url_.host_ = std::move(host.text);
  }
  void shorten_path() {
    auto& path = url_.segments_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
  void begin_query() {
    url_.query_ = std::string();
    state_ = State::Query;
  }
  void begin_fragment() {
    url_.fragment_ = std::string();
    state_ = State::Fragment;
  }

  Step step(int c) {
    switch (state_) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer_ += to_lower(c);
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          --p_;
        }
        return {};

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += to_lower(c);
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer_);
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state_ = State::PathOrAuthority;
            ++p_;
          } else {
            url_.opaque_path_ = true;
            state_ = State::OpaquePath;
          }
        } else {
          // Not a scheme after all: read the whole text again as a relative reference.
          buffer_.clear();
          state_ = State::NoScheme;
          p_ = -1;
        }
        return {};

      case State::NoScheme:
        if (base_ == nullptr) return "relative URL without a base";
        if (base_->opaque_path_ && c != '#') return "relative URL with a cannot-be-a-base base";
        if (base_->opaque_path_) {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = true;
          url_.opaque_ = base_->opaque_;
          url_.query_ = base_->query_;
          begin_fragment();
        } else {
          state_ = base_->scheme_ == "file" ? State::File : State::Relative;
          --p_;
        }
        return {};

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::Relative;
          --p_;
        }
        return {};

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --p_;
        }
        return {};

      case State::Relative:
        url_.scheme_ = base_->scheme_;
        if (is_slash(c)) {
          state_ = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          url_.segments_ = base_->segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::Path;
            --p_;
          }
        }
        return {};

      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          copy_authority_from_base();
          state_ = State::Path;
          --p_;
        }
        return {};

      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        return {};

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --p_;
        }
        return {};

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          std::string_view rest = buffer_;
          if (!password_token_seen_) {
            const auto colon = rest.find(':');
            detail::percent_encode_append(url_.username_, rest.substr(0, colon), EncodeSet::Userinfo);
            if (colon == std::string_view::npos) {
              rest = {};
            } else {
              password_token_seen_ = true;
              rest.remove_prefix(colon + 1);
            }
          }
          detail::percent_encode_append(url_.password_, rest, EncodeSet::Userinfo);
          buffer_.clear();
        } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
          if (at_sign_seen_ && buffer_.empty()) return "empty host";
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_ += static_cast<char>(c);
        }
        return {};

      case State::Host:
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return "empty host";
          auto host = detail::parse_host(buffer_, special());
          if (!host) return std::move(host.error());
          set_host(std::move(*host));
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
          --p_;
          if (special() && buffer_.empty()) return "empty host";
          auto host = detail::parse_host(buffer_, special());
          if (!host) return std::move(host.error());
          set_host(std::move(*host));
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        return {};

      case State::Port:
        if (is_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return "invalid port number";
            }
            const auto value = static_cast<std::uint16_t>(port);
            if (Url::default_port(url_.scheme_) == value) {
              url_.port_.reset();
            } else {
              url_.port_ = value;
            }
            buffer_.clear();
          }
          state_ = State::PathStart;
          --p_;
        } else {
          return "invalid port number";
        }
        return {};

      case State::File:
        url_.scheme_ = "file";
        url_.host_kind_ = HostKind::Empty;
        url_.host_.clear();
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_kind_ = base_->host_kind_;
          url_.host_ = base_->host_;
          url_.segments_ = base_->segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path();
            } else {
              url_.segments_.clear();
            }
            state_ = State::Path;
            --p_;
          }
        } else {
          state_ = State::Path;
          --p_;
        }
        return {};

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_kind_ = base_->host_kind_;
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->segments_.empty() &&
                is_normalized_windows_drive_letter(base_->segments_[0])) {
              url_.segments_.push_back(base_->segments_[0]);
            }
          }
          state_ = State::Path;
          --p_;
        }
        return {};

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (is_windows_drive_letter(buffer_)) {
            state_ = State::Path;  // the buffer is the first path segment, not a host
          } else if (buffer_.empty()) {
            url_.host_kind_ = HostKind::Empty;
            url_.host_.clear();
            state_ = State::PathStart;
          } else {
            auto host = detail::parse_host(buffer_, true);
            if (!host) return std::move(host.error());
            if (host->text == "localhost") host = detail::Host{HostKind::Empty, {}};
            set_host(std::move(*host));
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return {};

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          begin_query();
        } else if (c == '#') {
          begin_fragment();
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --p_;
        }
        return {};

      case State::Path:
        if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
          std::string segment;
          detail::percent_encode_append(segment, buffer_, EncodeSet::Path);
          buffer_.clear();
          const bool slash = is_slash(c);
          if (is_double_dot(segment)) {
            shorten_path();
            if (!slash) url_.segments_.emplace_back();
          } else if (is_single_dot(segment)) {
            if (!slash) url_.segments_.emplace_back();
          } else {
            if (url_.scheme_ == "file" && url_.segments_.empty() && is_windows_drive_letter(segment)) {
              segment[1] = ':';
            }
            url_.segments_.push_back(std::move(segment));
          }
          if (c == '?') begin_query();
          if (c == '#') begin_fragment();
        } else {
          buffer_ += static_cast<char>(c);
        }
        return {};

      case State::OpaquePath:
        if (c == '?') {
          begin_query();
        } else if (c == '#') {
          begin_fragment();
        } else if (c != kEof) {
          const char ch = static_cast<char>(c);
          detail::percent_encode_append(url_.opaque_, std::string_view(&ch, 1), EncodeSet::C0Control);
        }
        return {};

      case State::Query:
        if (c == '#' || c == kEof) {
          detail::percent_encode_append(*url_.query_, buffer_,
                                        special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer_.clear();
          if (c == '#') begin_fragment();
        } else {
          buffer_ += static_cast<char>(c);
        }
        return {};

      case State::Fragment:
        if (c == kEof) {
          detail::percent_encode_append(*url_.fragment_, buffer_, EncodeSet::Fragment);
          buffer_.clear();
        } else {
          buffer_ += static_cast<char>(c);
        }
        return {};
    }
    return {};
  }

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

Result<Url> parse(std::string_view input) { return Parser(input, nullptr).run(); }

Result<Url> parse(std::string_view input, const Url& base) { return Parser(input, &base).run(); }

}  // namespace oxtaven::url
