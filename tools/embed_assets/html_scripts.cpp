#include "html_scripts.h"

#include <cctype>
#include <cstddef>

namespace oxtaven::tools {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_ci(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[at + i]) != word[i]) return false;
  return true;
}

std::size_t find_ci(std::string_view text, std::size_t from, std::string_view word) {
  for (std::size_t i = from; i < text.size(); ++i)
    if (starts_with_ci(text, i, word)) return i;
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Scans the attributes of a start tag from `at` (just past the tag name) to its closing '>'.
// Quoted values may hold '>' and are skipped whole. Returns the position past '>' or npos.
std::size_t scan_tag(std::string_view html, std::size_t at, bool& has_src) {
  has_src = false;
  std::size_t i = at;
  while (i < html.size()) {
    char c = html[i];
    if (c == '>') return i + 1;
    if (is_space(c) || c == '/') {
      ++i;
      continue;
    }
    std::size_t name_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
    std::string_view name = html.substr(name_start, i - name_start);
    if (name.size() == 3 && starts_with_ci(name, 0, "src")) has_src = true;
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        std::size_t close = html.find(html[i], i + 1);
        if (close == std::string_view::npos) return std::string_view::npos;
        i = close + 1;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t at = 0;
  while ((at = find_ci(html, at, "<script")) != std::string_view::npos) {
    std::size_t after_name = at + 7;
    if (after_name < html.size() && !is_space(html[after_name]) && html[after_name] != '>' &&
        html[after_name] != '/') {
      at = after_name;  // <scripts> or similar: not a script element
      continue;
    }
    bool has_src = false;
    std::size_t body = scan_tag(html, after_name, has_src);
    if (body == std::string_view::npos) break;
    std::size_t end = find_ci(html, body, "</script");
    if (end == std::string_view::npos) break;
    if (!has_src) scripts.push_back(html.substr(body, end - body));
    at = end + 8;
  }
  return scripts;
}

}  // namespace oxtaven::tools
