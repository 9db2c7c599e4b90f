// The WHATWG basic URL parser, continued: the states of file URLs, paths, queries and
// fragments.
#include "base/url_parser.h"

namespace oxtaven::url {
namespace {

using detail::EncodeSet;
using detail::is_normalized_windows_drive_letter;
using detail::is_windows_drive_letter;

bool iequals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (detail::to_lower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

}  // namespace

Parser::Step Parser::step_path(int c) {
  switch (state_) {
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

    default:
      return {};
  }
}

}  // namespace oxtaven::url
