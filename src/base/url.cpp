// Accessors, the serializer and origins of oxtaven::url::Url.
#include "base/url.h"

namespace oxtaven::url {

bool Url::is_special() const {
  return scheme_ == "file" || default_port(scheme_).has_value();
}

std::optional<std::uint16_t> Url::default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::uint16_t> Url::port_or_known_default() const {
  return port_ ? port_ : default_port(scheme_);
}

std::string Url::path() const {
  if (opaque_path_) return opaque_;
  std::string out;
  for (const auto& segment : segments_) {
    out += '/';
    out += segment;
  }
  return out;
}

void Url::serialize() {
  href_ = scheme_ + ":";
  if (host_kind_ != HostKind::None) {
    href_ += "//";
    if (has_credentials()) {
      href_ += username_;
      if (!password_.empty()) href_ += ":" + password_;
      href_ += '@';
    }
    href_ += host_;
    if (port_) href_ += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && segments_.size() > 1 && segments_[0].empty()) {
    // Keeps "//x" in a host-less path from reading back as a host.
    href_ += "/.";
  }
  href_ += path();
  if (query_) href_ += "?" + *query_;
  if (fragment_) href_ += "#" + *fragment_;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse(path());
    return inner && (inner->scheme_ == "http" || inner->scheme_ == "https") ? inner->origin() : "null";
  }
  if (scheme_ == "file" || !default_port(scheme_)) return "null";
  std::string out = scheme_ + "://" + host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

Result<Url> Url::join(std::string_view relative) const { return parse(relative, *this); }

}  // namespace oxtaven::url
