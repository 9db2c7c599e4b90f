// The textual provider rewrite of a session header. Only the provider's value changes; the
// rest of the line keeps its bytes, so a parser that re-reads the line sees the same header.
#include <nlohmann/json.hpp>
#include <initializer_list>
#include <optional>
#include <vector>

#include "account/thread_history/rollout_header.h"
#include "account/thread_history/thread_json.h"
#include "base/text.h"

namespace oxtaven::thread_provider {

namespace {

constexpr std::string_view kNoLineFeed = "会话头不完整";
constexpr std::string_view kMismatch = "会话记录与索引不一致，账号未切换";
constexpr std::string_view kFieldNotFound = "会话账号字段格式无效";
constexpr std::string_view kProviderKey = "\"model_provider\"";
constexpr std::string_view kBaseOffsetKey = "\"end_byte_offset\"";

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The first UTF-8 error of `bytes` as the text users see: where valid text ends and how long
// the bad sequence is (or that the input ends inside a sequence).
std::optional<std::string> utf8_error(std::string_view bytes) {
  auto at = [&](std::size_t i) -> std::optional<unsigned char> {
    if (i >= bytes.size()) return std::nullopt;
    return static_cast<unsigned char>(bytes[i]);
  };
  auto invalid = [](std::size_t from, int length) {
    return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(from);
  };
  auto incomplete = [](std::size_t from) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(from);
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int width = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (width == 0) return invalid(i, 1);
    auto second = at(i + 1);
    if (!second) return incomplete(i);
    unsigned char lo = 0x80, hi = 0xBF;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    if (*second < lo || *second > hi) return invalid(i, 1);
    for (int k = 2; k < width; ++k) {
      auto next = at(i + k);
      if (!next) return incomplete(i);
      if (!continuation(*next)) return invalid(i, k);
    }
    i += static_cast<std::size_t>(width);
  }
  return std::nullopt;
}

// Where a JSON string token starting at `i` ends (just past its closing quotation mark).
std::size_t string_end(std::string_view line, std::size_t i) {
  for (std::size_t j = i + 1; j < line.size(); ++j) {
    if (line[j] == '\\') {
      ++j;
    } else if (line[j] == '"') {
      return j + 1;
    }
  }
  return line.size();
}

// The decoded text of the string token `token`; only tokens with escapes need the reader.
std::optional<std::string> decoded(std::string_view token) {
  if (token.find('\\') == std::string_view::npos) return std::string(token.substr(1, token.size() - 2));
  auto value = parse_json_value(token);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

struct MemberField {
  std::size_t key = 0;    // where the key's token starts
  std::size_t value = 0;  // where its value starts
};

// Finds the member at `path` (a key in the top-level object, then a key in that member's object,
// and so on) of the (already parsed, valid) header line in one pass, without recursion: the stack
// holds one byte per open container. Every other key with the same text, however often it
// occurs, is passed over at the cost of reading it once.
std::optional<MemberField> locate_member(std::string_view line, std::initializer_list<std::string_view> path) {
  const std::vector<std::string_view> keys(path);
  std::string stack;  // 'o' object, 'a' array
  bool expect_key = false;
  std::optional<std::string> key;  // the current member's key, kept only where it matters
  std::size_t key_at = 0;
  std::size_t matched = 0;  // how many keys of `path` the open objects match
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ':') {
      if (c == ',' && !stack.empty() && stack.back() == 'o') expect_key = true;
      ++i;
      continue;
    }
    if (c == '"' && expect_key) {
      std::size_t end = string_end(line, i);
      if (stack.size() == matched + 1) {
        key = decoded(line.substr(i, end - i));
        key_at = i;
      } else {
        key.reset();
      }
      expect_key = false;
      i = end;
      continue;
    }
    // A value starts here.
    const bool on_path = stack.size() == matched + 1 && key && *key == keys[matched];
    if (on_path && matched + 1 == keys.size()) return MemberField{key_at, i};
    key.reset();
    if (c == '{' || c == '[') {
      stack.push_back(c == '{' ? 'o' : 'a');
      expect_key = c == '{';
      if (on_path && c == '{') ++matched;
      ++i;
    } else if (c == '}' || c == ']') {
      if (matched > 0 && stack.size() == matched + 1) --matched;
      if (!stack.empty()) stack.pop_back();
      expect_key = false;
      ++i;
    } else if (c == '"') {
      i = string_end(line, i);
    } else {
      while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ']' && line[i] != ' ' &&
             line[i] != '\t' && line[i] != '\r')
        ++i;
    }
  }
  return std::nullopt;
}

// Replaces the value at `at` in `line`, whose text is `old_text` followed by any spaces an earlier
// replacement padded it with, by `new_text`, padded with spaces where it is shorter: the line
// never becomes shorter. Returns how many bytes it grew.
std::int64_t put_value(std::string& line, std::size_t at, std::size_t old_size, std::string new_text) {
  std::size_t end = at + old_size;
  while (end < line.size() && line[end] == ' ') ++end;
  if (new_text.size() < end - at) new_text.resize(end - at, ' ');
  auto delta = static_cast<std::int64_t>(new_text.size()) - static_cast<std::int64_t>(end - at);
  line.replace(at, end - at, new_text);
  return delta;
}

// Moves `payload`.`history_base`.`end_byte_offset` of `line` (the provider already replaced) by
// `shift` bytes, textually, and sets it in `expected`. Returns how many bytes the line grew, or
// none when the member is not a plain non-negative integer the move keeps non-negative.
std::optional<std::int64_t> move_base_offset(std::string& line, nlohmann::json& expected, std::int64_t shift) {
  auto& payload = expected["payload"];
  if (!payload.contains("history_base") || !payload["history_base"].is_object()) return std::nullopt;
  auto& base = payload["history_base"];
  if (!base.contains("end_byte_offset") || !base["end_byte_offset"].is_number_integer()) return std::nullopt;
  const auto old_offset = base["end_byte_offset"].get<std::int64_t>();
  const std::string old_text = std::to_string(old_offset);
  auto field = locate_member(line, {"payload", "history_base", "end_byte_offset"});
  if (!field || !line.substr(field->key).starts_with(kBaseOffsetKey) || !line.substr(field->value).starts_with(old_text))
    return std::nullopt;
  const std::size_t after = field->value + old_text.size();
  if (after < line.size() && line[after] >= '0' && line[after] <= '9') return std::nullopt;
  if (old_offset < 0 || shift < -old_offset) return std::nullopt;
  base["end_byte_offset"] = old_offset + shift;
  return put_value(line, field->value, old_text.size(), std::to_string(old_offset + shift));
}

std::optional<MemberField> locate_provider(std::string_view line) {
  return locate_member(line, {"payload", "model_provider"});
}

}  // namespace

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<HeaderReplacement> replace_header(std::string_view buffer, std::string_view from, std::string_view to,
                                         std::int64_t base_shift) {
  std::size_t lf = buffer.find('\n');
  if (buffer.empty() || lf == std::string_view::npos) return fail(std::string(kNoLineFeed));
  std::string_view line = buffer.substr(0, lf);
  if (auto bad = utf8_error(line)) return fail(*bad);
  auto parsed = parse_json_value(line);
  if (!parsed) return fail(parsed.error());

  const nlohmann::json& header = *parsed;
  bool is_session = header.is_object() && header.contains("type") && header["type"] == "session_meta";
  const nlohmann::json* provider = nullptr;
  if (header.is_object() && header.contains("payload") && header["payload"].is_object() &&
      header["payload"].contains("model_provider"))
    provider = &header["payload"]["model_provider"];
  if (!is_session || !provider || !provider->is_string() || provider->get_ref<const std::string&>() != from)
    return fail(std::string(kMismatch));

  nlohmann::json expected = header;
  expected["payload"]["model_provider"] = std::string(to);
  const std::string old_text = json_string(from);

  // Only the member that the parsed header reads can qualify: rewriting any other occurrence of
  // the key would leave `payload`.`model_provider` as it is.
  auto field = locate_provider(line);
  if (field && line.substr(field->key).starts_with(kProviderKey) && line.substr(field->value).starts_with(old_text)) {
    std::string candidate(line);
    std::int64_t delta = put_value(candidate, field->value, old_text.size(), json_string(to));
    if (base_shift != 0) {
      // The base's bytes moved: so does the byte where this file's inherited history ends.
      auto moved = move_base_offset(candidate, expected, base_shift);
      if (!moved) return fail(std::string(kFieldNotFound));
      delta += *moved;
    }
    auto reparsed = parse_json_value(candidate);
    if (reparsed && *reparsed == expected) {
      // Only now is the rest of the buffer copied, once, behind the accepted line.
      candidate.reserve(candidate.size() + buffer.size() - lf);
      candidate.append(buffer.substr(lf));
      return HeaderReplacement{std::move(candidate), delta};
    }
  }
  return fail(std::string(kFieldNotFound));
}

}  // namespace oxtaven::thread_provider
