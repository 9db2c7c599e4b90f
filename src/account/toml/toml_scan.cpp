#include "account/toml/toml_scan.h"

#include <algorithm>

#include "base/toml_escape.h"

namespace oxtaven::toml_scan {
namespace {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  std::optional<Scan> run() {
    Scan out;
    if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;
    out.start = i_;
    KeyPath table;
    while (i_ < s_.size()) {
      const std::size_t line_begin = i_;
      skip_blanks();
      if (i_ == s_.size()) break;
      const char c = s_[i_];
      if (c == '#' || c == '\n' || c == '\r') {
        std::size_t term = 0;
        if (!end_line(term)) return std::nullopt;
        continue;
      }
      Item item;
      if (c == '[') {
        const bool array = i_ + 1 < s_.size() && s_[i_ + 1] == '[';
        i_ += array ? 2 : 1;
        auto key = parse_key();
        if (!key) return std::nullopt;
        skip_blanks();
        if (!consume(']') || (array && !consume(']'))) return std::nullopt;
        item.kind = array ? ItemKind::ArrayHeader : ItemKind::Header;
        item.path = *key;
        table = *key;
      } else {
        auto key = parse_key();
        if (!key) return std::nullopt;
        skip_blanks();
        if (!consume('=')) return std::nullopt;
        skip_blanks();
        item.value.begin = i_;
        if (!skip_value()) return std::nullopt;
        item.value.end = i_;
        item.path = table;
        item.path.insert(item.path.end(), key->begin(), key->end());
        item.key_length = key->size();
      }
      if (!end_line(item.terminator)) return std::nullopt;
      item.line = {line_begin, i_};
      out.items.push_back(std::move(item));
    }
    return out;
  }

 private:
  bool more() const { return i_ < s_.size(); }
  bool at(std::string_view token) const { return i_ <= s_.size() && s_.substr(i_).starts_with(token); }
  bool consume(char c) {
    if (!more() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  void skip_blanks() {
    while (more() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  bool at_terminator() const { return more() && (s_[i_] == '\n' || at("\r\n")); }
  void skip_comment() {
    if (!more() || s_[i_] != '#') return;
    while (more() && !at_terminator()) ++i_;
  }
  // Blanks, an optional comment, then a line terminator or the end of the text.
  bool end_line(std::size_t& terminator) {
    skip_blanks();
    skip_comment();
    terminator = i_;
    if (!more()) return true;
    if (s_[i_] == '\n') {
      ++i_;
      return true;
    }
    if (at("\r\n")) {
      i_ += 2;
      return true;
    }
    return false;
  }

  std::optional<KeyPath> parse_key() {
    KeyPath path;
    for (;;) {
      skip_blanks();
      auto part = parse_simple_key();
      if (!part) return std::nullopt;
      path.push_back(std::move(*part));
      skip_blanks();
      if (!consume('.')) return path;
    }
  }

  std::optional<std::string> parse_simple_key() {
    if (!more()) return std::nullopt;
    if (s_[i_] == '"') return parse_basic_string();
    if (s_[i_] == '\'') {
      const std::size_t close = s_.find('\'', i_ + 1);
      if (close == std::string_view::npos) return std::nullopt;
      std::string text(s_.substr(i_ + 1, close - i_ - 1));
      if (text.find('\n') != std::string::npos) return std::nullopt;
      i_ = close + 1;
      return text;
    }
    const std::size_t begin = i_;
    while (more() && is_bare_key_char(s_[i_])) ++i_;
    if (i_ == begin) return std::nullopt;
    return std::string(s_.substr(begin, i_ - begin));
  }

  std::optional<std::string> parse_basic_string() {
    ++i_;
    std::string out;
    while (more()) {
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c == '\n' || c == '\r') return std::nullopt;
      if (c != '\\') {
        out += c;
        ++i_;
        continue;
      }
      if (i_ + 1 >= s_.size()) return std::nullopt;
      const char e = s_[i_ + 1];
      i_ += 2;
      switch (e) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'u':
        case 'U': {
          const std::size_t digits = e == 'u' ? 4 : 8;
          if (i_ + digits > s_.size()) return std::nullopt;
          char32_t code = 0;
          for (std::size_t k = 0; k < digits; ++k) {
            const char h = s_[i_ + k];
            int v = is_digit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
            if (v < 0) return std::nullopt;
            code = code * 16 + static_cast<char32_t>(v);
          }
          if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
          append_utf8(out, code);
          i_ += digits;
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Strings of all four kinds; `i_` is on the opening quote.
  bool skip_string() {
    const char q = s_[i_];
    const bool escapes = q == '"';
    if (at(q == '"' ? "\"\"\"" : "'''")) {
      i_ += 3;
      while (more()) {
        if (escapes && s_[i_] == '\\') {
          i_ += 2;
          continue;
        }
        if (at(q == '"' ? "\"\"\"" : "'''")) {
          i_ += 3;
          // Up to two quotes may end the content right before the closing delimiter.
          for (int k = 0; k < 2 && more() && s_[i_] == q; ++k) ++i_;
          return true;
        }
        ++i_;
      }
      return false;
    }
    ++i_;
    while (more()) {
      const char c = s_[i_];
      if (c == '\n') return false;
      if (escapes && c == '\\') {
        i_ += 2;
        continue;
      }
      ++i_;
      if (c == q) return true;
    }
    return false;
  }

  // Arrays and inline tables, nested to any depth, with strings and (in arrays) comments inside.
  bool skip_bracketed() {
    std::size_t depth = 0;
    while (more()) {
      const char c = s_[i_];
      if (c == '[' || c == '{') {
        ++depth;
        ++i_;
      } else if (c == ']' || c == '}') {
        ++i_;
        if (--depth == 0) return true;
      } else if (c == '"' || c == '\'') {
        if (!skip_string()) return false;
      } else if (c == '#') {
        skip_comment();
      } else {
        ++i_;
      }
    }
    return false;
  }

  static bool ends_scalar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#' || c == ',' || c == ']' || c == '}';
  }

  bool skip_value() {
    if (!more()) return false;
    const char c = s_[i_];
    if (c == '"' || c == '\'') return skip_string();
    if (c == '[' || c == '{') return skip_bracketed();
    const std::size_t begin = i_;
    while (more() && !ends_scalar(s_[i_])) ++i_;
    // A local date followed by a blank and a time is one date-time ("1979-05-27 07:32:00Z").
    const std::string_view token = s_.substr(begin, i_ - begin);
    if (token.size() == 10 && token[4] == '-' && token[7] == '-' && i_ + 1 < s_.size() && s_[i_] == ' ' &&
        is_digit(s_[i_ + 1])) {
      ++i_;
      while (more() && !ends_scalar(s_[i_])) ++i_;
    }
    return i_ > begin;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<Scan> scan(std::string_view text) { return Scanner(text).run(); }

bool starts_with(const KeyPath& path, const KeyPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string render_key(std::string_view component) {
  if (!component.empty() && std::all_of(component.begin(), component.end(), is_bare_key_char))
    return std::string(component);
  return "\"" + connect::escape_toml_string(component) + "\"";
}

std::string render_path(const KeyPath& path) {
  std::string out;
  for (const auto& part : path) {
    if (!out.empty()) out += '.';
    out += render_key(part);
  }
  return out;
}

}  // namespace oxtaven::toml_scan
