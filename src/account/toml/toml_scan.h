#pragma once
// Finds where each statement of a TOML document lies in its bytes, so that an edit can splice
// the text and leave every other byte as it was.
//
// The scanner only locates statements and decodes their keys; it does not check values. It is
// run on text that toml++ has already accepted, and reports failure (no value) for anything it
// cannot follow, which the document treats like invalid TOML.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxtaven::toml_scan {

// A dotted key or table path, each component decoded (quotes and escapes removed).
using KeyPath = std::vector<std::string>;

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

enum class ItemKind { Header, ArrayHeader, Entry };

// One statement: a table header ("[a.b]"), an array-of-tables header ("[[a.b]]") or a key/value
// entry. Comment and blank lines between statements are not items.
struct Item {
  ItemKind kind = ItemKind::Entry;
  // Header: the table path. Entry: the full path, that is the path of the table whose body holds
  // the entry followed by the entry's own (possibly dotted) key.
  KeyPath path;
  // Entry: how many trailing components of `path` the entry's own key has.
  std::size_t key_length = 0;
  // From the start of the statement's first line to just past its line terminator (or the end
  // of the text), so removing `line` removes whole lines.
  Span line;
  // Where the line terminator begins (equal to line.end at the end of the text).
  std::size_t terminator = 0;
  // Entry: the bytes of the value itself, without surrounding blanks or comment.
  Span value;

  bool is_header() const { return kind != ItemKind::Entry; }
  // The path of the table whose body holds this entry (the header's path for a header).
  KeyPath table() const {
    return is_header() ? path : KeyPath(path.begin(), path.end() - static_cast<std::ptrdiff_t>(key_length));
  }
};

struct Scan {
  std::vector<Item> items;  // in document order
  std::size_t start = 0;    // 3 when the text begins with a UTF-8 byte-order mark
};

std::optional<Scan> scan(std::string_view text);

// True when `prefix` is a (not necessarily proper) prefix of `path`.
bool starts_with(const KeyPath& path, const KeyPath& prefix);

// A key component as it is written in a new statement: bare when it can be, else a basic string.
std::string render_key(std::string_view component);
std::string render_path(const KeyPath& path);

}  // namespace oxtaven::toml_scan
