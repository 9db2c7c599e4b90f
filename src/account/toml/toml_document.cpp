#include "account/toml/toml_document.h"
#include "account/toml/toml_guard.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/toml_escape.h"

namespace oxtaven {
namespace {

using toml_scan::Item;
using toml_scan::ItemKind;
using toml_scan::Span;
using toml_scan::starts_with;

constexpr const char* kInvalid = "ChatGPT 配置格式无效";

std::string detect_newline(std::string_view text) {
  const std::size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

bool ends_with_blank_line(std::string_view out) { return out.ends_with("\n\n") || out.ends_with("\n\r\n"); }

// New text to place at `pos` of the old text, with the blank lines around it.
struct Insertion {
  std::size_t pos = 0;
  std::string block;            // ends with a line terminator
  bool separate_before = false; // start with a blank line unless one is there already
  bool separate_after = false;  // add a blank line after the block
};

// The old text without the `removed` spans, with `insertion` placed at its position.
std::string splice(std::string_view text, std::size_t bom, std::vector<Span> removed,
                   const std::optional<Insertion>& insertion, std::string_view newline) {
  std::sort(removed.begin(), removed.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size() + (insertion ? insertion->block.size() + 4 : 0));
  std::size_t cur = 0;
  bool inserted = !insertion;
  auto insert_at = [&](std::size_t pos) {
    pos = std::max(pos, cur);
    out.append(text.substr(cur, pos - cur));
    cur = pos;
    if (out.size() > bom && out.back() != '\n') out += newline;
    if (insertion->separate_before && out.size() > bom && !ends_with_blank_line(out)) out += newline;
    out += insertion->block;
    if (insertion->separate_after) out += newline;
    inserted = true;
  };
  for (const Span& span : removed) {
    if (span.end <= cur) continue;  // inside a span already removed
    if (!inserted && insertion->pos <= span.begin) insert_at(insertion->pos);
    if (span.begin > cur) out.append(text.substr(cur, span.begin - cur));
    cur = std::max(cur, span.end);
  }
  if (!inserted) insert_at(insertion->pos);
  out.append(text.substr(cur));
  return out;
}

}  // namespace

TomlDocument::TomlDocument() : scan_(toml_scan::scan("").value_or(toml_scan::Scan{})) {}

std::expected<TomlDocument, TomlParseError> TomlDocument::parse(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::unexpected(TomlParseError::Encoding);
  if (!toml_guard::safe_for_parser(bytes)) return std::unexpected(TomlParseError::Syntax);
  TomlDocument doc;
  try {
    doc.root_ = toml::parse(bytes);
  } catch (const std::exception&) {
    return std::unexpected(TomlParseError::Syntax);
  }
  auto scan = toml_scan::scan(bytes);
  if (!scan) return std::unexpected(TomlParseError::Syntax);
  doc.text_ = std::string(bytes);
  doc.scan_ = std::move(*scan);
  doc.newline_ = detect_newline(bytes);
  return doc;
}

Status TomlDocument::commit(std::string text) {
  auto parsed = parse(text);
  if (!parsed) return fail(kInvalid);
  // Keep the line end chosen from the original text, also when the edit removed its first line.
  std::string newline = std::move(newline_);
  *this = std::move(*parsed);
  if (text_.find('\n') == std::string::npos) newline_ = std::move(newline);
  return {};
}

const toml::node* TomlDocument::find(const TomlPath& path) const {
  const toml::node* node = &root_;
  for (const auto& key : path) {
    const toml::table* table = node->as_table();
    if (!table) return nullptr;
    node = table->get(key);
    if (!node) return nullptr;
  }
  return node;
}

std::optional<std::string_view> TomlDocument::raw_value(const TomlPath& path) const {
  for (const Item& item : scan_.items)
    if (!item.is_header() && item.path == path)
      return std::string_view(text_).substr(item.value.begin, item.value.end - item.value.begin);
  return std::nullopt;
}

std::optional<std::size_t> TomlDocument::header_of(const TomlPath& table) const {
  for (std::size_t i = 0; i < scan_.items.size(); ++i)
    if (scan_.items[i].kind == ItemKind::Header && scan_.items[i].path == table) return i;
  return std::nullopt;
}

std::size_t TomlDocument::body_end(std::size_t header_index) const {
  std::size_t end = scan_.items[header_index].line.end;
  for (std::size_t i = header_index + 1; i < scan_.items.size() && !scan_.items[i].is_header(); ++i)
    end = scan_.items[i].line.end;
  return end;
}

bool TomlDocument::inline_or_value_above(const TomlPath& path, bool include_self) const {
  const std::size_t last = include_self ? path.size() : path.size() - std::min<std::size_t>(path.size(), 1);
  for (std::size_t n = 1; n <= last; ++n) {
    const toml::node* node = find(TomlPath(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n)));
    if (!node) return false;
    const toml::table* table = node->as_table();
    if (!table || table->is_inline()) return true;
  }
  return false;
}

// The text between `begin` and `end` with each line terminator outside values written as
// `newline_`; a copied statement then matches the lines around it.
std::string TomlDocument::copy_text(std::size_t begin, std::size_t end) const {
  std::string out;
  std::size_t p = begin;
  auto item = scan_.items.begin();
  while (p < end) {
    while (item != scan_.items.end() && (item->is_header() || item->value.end <= p)) ++item;
    if (item != scan_.items.end() && item->value.begin <= p) {
      const std::size_t stop = std::min(item->value.end, end);
      out.append(text_, p, stop - p);
      p = stop;
    } else if (text_[p] == '\n') {
      out += newline_;
      ++p;
    } else if (text_[p] == '\r' && p + 1 < end && text_[p + 1] == '\n') {
      out += newline_;
      p += 2;
    } else {
      out += text_[p++];
    }
  }
  if (!out.empty() && out.back() != '\n') out += newline_;
  return out;
}

// Statements that define the table `path` here, written as one block: its header and body, then
// entries that reach into it with dotted keys from a table above, then its sub-tables.
std::string TomlDocument::table_copy(const TomlPath& path) const {
  std::string out;
  std::string dotted;
  std::string sub_tables;
  const auto header = header_of(path);
  if (header) {
    out = copy_text(scan_.items[*header].line.begin, scan_.items[*header].terminator);
    out += copy_text(scan_.items[*header].line.end, body_end(*header));
  } else {
    out = "[" + toml_scan::render_path(path) + "]" + newline_;
  }
  for (std::size_t i = 0; i < scan_.items.size(); ++i) {
    const Item& item = scan_.items[i];
    if (!starts_with(item.path, path) || item.path.size() == path.size()) continue;
    if (item.is_header()) {
      sub_tables += copy_text(item.line.begin, item.terminator);
      sub_tables += copy_text(item.line.end, body_end(i));
    } else if (item.table().size() < path.size()) {
      dotted += toml_scan::render_path(TomlPath(item.path.begin() + static_cast<std::ptrdiff_t>(path.size()),
                                                item.path.end()));
      dotted += " = ";
      dotted += std::string_view(text_).substr(item.value.begin, item.value.end - item.value.begin);
      dotted += newline_;
    }
  }
  return out + dotted + sub_tables;
}

namespace {

// Spans of every statement at or below `path`; a header takes its body along.
std::vector<Span> spans_under(const toml_scan::Scan& scan, const TomlPath& path, std::vector<bool>& removed,
                              const auto& body_end) {
  std::vector<Span> spans;
  removed.assign(scan.items.size(), false);
  for (std::size_t i = 0; i < scan.items.size(); ++i) {
    const Item& item = scan.items[i];
    if (!starts_with(item.path, path)) continue;
    removed[i] = true;
    if (item.is_header()) {
      spans.push_back({item.line.begin, body_end(i)});
      for (std::size_t j = i + 1; j < scan.items.size() && !scan.items[j].is_header(); ++j) removed[j] = true;
    } else {
      spans.push_back(item.line);
    }
  }
  return spans;
}

}  // namespace

// Where a new top-level entry goes, ignoring statements about to be removed: after the last
// top-level entry; without one, above the first header and the comment lines directly on top of
// it (then followed by a blank line); without headers, at the end.
std::size_t TomlDocument::root_insert_point(const std::vector<bool>& removed, bool& separate_after) const {
  separate_after = false;
  std::optional<std::size_t> last_entry;
  std::optional<std::size_t> first_header;
  for (std::size_t i = 0; i < scan_.items.size(); ++i) {
    if (removed[i]) continue;
    if (scan_.items[i].is_header()) {
      first_header = i;
      break;
    }
    last_entry = i;
  }
  if (last_entry) return scan_.items[*last_entry].line.end;
  if (!first_header) return text_.size();
  separate_after = true;
  std::size_t pos = scan_.items[*first_header].line.begin;
  while (pos > scan_.start && text_[pos - 1] == '\n') {
    const std::size_t prev_lf = pos >= 2 ? text_.rfind('\n', pos - 2) : std::string::npos;
    const std::size_t begin = std::max(prev_lf == std::string::npos ? 0 : prev_lf + 1, scan_.start);
    const std::size_t first = text_.find_first_not_of(" \t", begin);
    if (first >= pos || text_[first] != '#') break;
    pos = begin;
  }
  return pos;
}

Status TomlDocument::set_value(const TomlPath& table, std::string_view key, std::string_view value_text) {
  TomlPath full = table;
  full.emplace_back(key);
  std::optional<std::size_t> header;
  if (!table.empty()) {
    header = header_of(table);
    if (!header) return fail(kInvalid);
  }
  if (inline_or_value_above(full, false)) return fail(kInvalid);

  for (const Item& item : scan_.items) {
    if (item.is_header() || item.path != full || item.key_length != 1) continue;
    std::string text = text_.substr(0, item.value.begin);
    text += value_text;
    text.append(text_, item.value.end);
    return commit(std::move(text));
  }

  std::vector<bool> removed;
  auto spans = spans_under(scan_, full, removed, [this](std::size_t i) { return body_end(i); });
  Insertion insertion;
  insertion.block = toml_scan::render_key(key) + " = " + std::string(value_text) + newline_;
  if (!header) {
    insertion.pos = root_insert_point(removed, insertion.separate_after);
  } else {
    insertion.pos = scan_.items[*header].line.end;
    for (std::size_t i = *header + 1; i < scan_.items.size() && !scan_.items[i].is_header(); ++i)
      if (!removed[i]) insertion.pos = scan_.items[i].line.end;
  }
  return commit(splice(text_, scan_.start, std::move(spans), insertion, newline_));
}

Status TomlDocument::set_string(const TomlPath& table, std::string_view key, std::string_view text) {
  return set_value(table, key, "\"" + connect::escape_toml_string(text) + "\"");
}

Status TomlDocument::remove(const TomlPath& path) {
  if (path.empty() || inline_or_value_above(path, false)) return fail(kInvalid);
  std::vector<bool> removed;
  auto spans = spans_under(scan_, path, removed, [this](std::size_t i) { return body_end(i); });
  if (spans.empty()) return {};
  return commit(splice(text_, scan_.start, std::move(spans), std::nullopt, newline_));
}

std::expected<void, TableEditError> TomlDocument::replace_table(const TomlPath& path, const TomlDocument& source) {
  if (path.empty() || inline_or_value_above(path, true)) return std::unexpected(TableEditError::TargetNotTable);
  const toml::node* wanted = source.find(path);
  if (!wanted || !wanted->is_table() || wanted->as_table()->is_inline() ||
      source.inline_or_value_above(path, false))
    return std::unexpected(TableEditError::SourceNotTable);

  TomlDocument styled = source;
  styled.newline_ = newline_;
  Insertion insertion;
  insertion.block = styled.table_copy(path);

  std::vector<bool> removed;
  auto spans = spans_under(scan_, path, removed, [this](std::size_t i) { return body_end(i); });
  std::optional<std::size_t> in_place = header_of(path);
  for (std::size_t i = 0; !in_place && i < scan_.items.size(); ++i)
    if (removed[i] && scan_.items[i].is_header()) in_place = i;
  if (in_place) {
    insertion.pos = scan_.items[*in_place].line.begin;
  } else {
    insertion.separate_before = true;
    insertion.pos = text_.size();
    if (path.size() >= 2) {
      const TomlPath parent(path.begin(), path.end() - 1);
      for (std::size_t i = 0; i < scan_.items.size(); ++i)
        if (scan_.items[i].is_header() && !removed[i] && starts_with(scan_.items[i].path, parent))
          insertion.pos = body_end(i);
    }
  }
  if (!commit(splice(text_, scan_.start, std::move(spans), insertion, newline_)))
    return std::unexpected(TableEditError::TargetNotTable);
  return {};
}

}  // namespace oxtaven
