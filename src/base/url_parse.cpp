// The WHATWG basic URL parser (without the state overrides of the setters, which nothing here
// uses): the driver and the states up to the end of the authority. The input is walked byte by
// byte: every character the states look at is ASCII, and other bytes only pass through to
// percent-encoding or the host parser.
#include <cstdint>

#include "base/text.h"
#include "base/url_parser.h"

namespace oxtaven::url {
namespace {

using detail::EncodeSet;
using detail::is_alpha;
using detail::is_digit;
using detail::to_lower;

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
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

}  // namespace

Parser::Parser(std::string_view input, const Url* base) : input_(preprocess(input)), base_(base) {}

Result<Url> Parser::run() {
  const auto n = static_cast<std::ptrdiff_t>(input_.size());
  for (p_ = 0;; ++p_) {
    const int c = p_ < n ? static_cast<unsigned char>(input_[static_cast<std::size_t>(p_)]) : kEof;
    if (auto error = step(c)) return fail(std::move(*error));
    if (p_ >= n) break;
  }
  url_.serialize();
  return std::move(url_);
}

bool Parser::special() const { return is_special_scheme(url_.scheme_); }

std::string_view Parser::remaining() const {
  const auto next = static_cast<std::size_t>(p_ + 1);
  return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
}

std::string_view Parser::from_pointer() const {
  const auto at = static_cast<std::size_t>(p_);
  return at <= input_.size() ? std::string_view(input_).substr(at) : std::string_view();
}

void Parser::copy_authority_from_base() {
  url_.username_ = base_->username_;
  url_.password_ = base_->password_;
  url_.host_kind_ = base_->host_kind_;
  url_.host_ = base_->host_;
  url_.port_ = base_->port_;
}

void Parser::set_host(detail::Host host) {
  url_.host_kind_ = host.kind;
  url_.host_ = std::move(host.text);
}

void Parser::shorten_path() {
  auto& path = url_.segments_;
  if (url_.scheme_ == "file" && path.size() == 1 && detail::is_normalized_windows_drive_letter(path[0])) return;
  if (!path.empty()) path.pop_back();
}

void Parser::begin_query() {
  url_.query_ = std::string();
  state_ = State::Query;
}

void Parser::begin_fragment() {
  url_.fragment_ = std::string();
  state_ = State::Fragment;
}

Parser::Step Parser::step(int c) {
  switch (state_) {
    case State::File:
    case State::FileSlash:
    case State::FileHost:
    case State::PathStart:
    case State::Path:
    case State::OpaquePath:
    case State::Query:
    case State::Fragment:
      return step_path(c);
    default:
      return step_scheme_or_authority(c);
  }
}

Parser::Step Parser::step_scheme_or_authority(int c) {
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

    default:
      return {};
  }
}

Result<Url> parse(std::string_view input) { return Parser(input, nullptr).run(); }

Result<Url> parse(std::string_view input, const Url& base) { return Parser(input, &base).run(); }

}  // namespace oxtaven::url
