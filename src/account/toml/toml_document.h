#pragma once
// A TOML document that can be edited without disturbing the bytes an edit does not own.
//
// The document keeps the original text, the values as toml++ reads them, and where each
// statement lies in the text. Reading goes through toml++ (root(), find()). Every edit splices
// the text, then parses the result again: an edit either yields a valid document or fails and
// leaves the document as it was. render() of an unedited document gives the parsed bytes back
// exactly; after an edit, comments, blank lines, line ends, key order, other tables and non-ASCII
// text outside the edited statements are unchanged. Inserted lines use the document's own line
// end (that of its first line).
//
// toml++ reports parse errors as exceptions; they never leave this class.
#include <toml++/toml.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/toml/toml_scan.h"
#include "base/error.h"

namespace oxtaven {

using TomlPath = toml_scan::KeyPath;

enum class TomlParseError {
  Encoding,  // the bytes are not UTF-8
  Syntax,    // the text is not a valid TOML document
};

// Why replace_table refused.
enum class TableEditError {
  TargetNotTable,  // in this document the path, or a table above it, is a value or an inline table
  SourceNotTable,  // in the source document the path is missing, a value or an inline table
};

class TomlDocument {
 public:
  // The empty document.
  TomlDocument();

  static std::expected<TomlDocument, TomlParseError> parse(std::string_view bytes);

  // The document's text.
  const std::string& render() const { return text_; }

  const toml::table& root() const { return root_; }
  // The node at `path` (one key per component), or nullptr.
  const toml::node* find(const TomlPath& path) const;
  // The source text of the value of the entry whose full path is `path`, when one entry holds it
  // (a value given by a header or split over dotted keys has none).
  std::optional<std::string_view> raw_value(const TomlPath& path) const;

  // Sets `key` in the table `table` (empty: the top level) to the TOML value `value_text`.
  // An entry of that key written directly in the table keeps its place, key and comment, and only
  // its value changes. Anything else under the key (a table, dotted keys) is removed and a new
  // entry is added after the table's last entry. A non-empty `table` must be a table with its own
  // header. Errors: "ChatGPT 配置格式无效" when the edit cannot be made or would not parse.
  Status set_value(const TomlPath& table, std::string_view key, std::string_view value_text);
  // set_value with `text` as a TOML basic string.
  Status set_string(const TomlPath& table, std::string_view key, std::string_view text);

  // Removes everything at or below `path`: its entry, its dotted keys, its headers ([path],
  // [path.x], [[path]]) with their bodies. Missing is not an error. Comments above a removed
  // header and after its last entry stay. Errors: as set_value, also when a table above `path`
  // is an inline table or a value.
  Status remove(const TomlPath& path);

  // Puts a copy of the table `path` of `source` in place of whatever this document holds at
  // `path`. The copy keeps the source's formatting of the table's own statements.
  //  - Every table above `path`, and `path` itself, must be missing or a table that is not
  //    inline (a table defined through dotted keys or implicitly through deeper headers is fine).
  //  - When this document has the header [path], the copy takes its place; else it takes the
  //    place of the first header below `path`; else it follows the last table of the parent
  //    (for [a.b]: the last [a...] header); else it is appended.
  std::expected<void, TableEditError> replace_table(const TomlPath& path, const TomlDocument& source);

 private:
  Status commit(std::string text);
  std::optional<std::size_t> header_of(const TomlPath& table) const;
  std::size_t body_end(std::size_t header_index) const;
  std::size_t root_insert_point(const std::vector<bool>& removed, bool& separate_after) const;
  bool inline_or_value_above(const TomlPath& path, bool include_self) const;
  std::string copy_text(std::size_t begin, std::size_t end) const;
  std::string table_copy(const TomlPath& path) const;

  std::string text_;
  toml::table root_;
  toml_scan::Scan scan_;
  std::string newline_ = "\n";
};

}  // namespace oxtaven
