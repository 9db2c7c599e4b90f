#include "weixin/app_server/app_server_json.h"

#include "base/text.h"

namespace oxtaven::connect::app_server {

using nlohmann::json;

namespace {

// Deepest nesting of arrays and objects in JSON text, counted outside strings; stops counting
// once past `limit`.
bool nests_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return true;
}

const json* member(const json* value, std::string_view key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

}  // namespace

std::string encode_line(const json& value) {
  std::string line;
  line.reserve(128);
  line = value.dump(-1, ' ', false, json::error_handler_t::replace);
  line += '\n';
  return line;
}

std::optional<json> parse_line(std::string_view line) {
  if (line.empty() || !nests_within(line, kMaxNesting)) return std::nullopt;
  json value = json::parse(line, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// Recursion is bounded: incoming values nest at most kMaxNesting deep (parse_line).
std::optional<std::string> deep_string(const json* value, std::initializer_list<std::string_view> keys) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_array()) {
    std::optional<std::string> joined;
    for (const auto& element : *value) {
      auto text = deep_string(&element, keys);
      if (!text) continue;
      if (joined) *joined += '\n' + *text;
      else joined = std::move(text);
    }
    return joined;
  }
  if (value->is_object()) {
    for (auto key : keys) {
      if (const json* m = member(value, key)) {
        if (auto text = deep_string(m, keys)) return text;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> rpc_error(const json& message) {
  const json* error = member(&message, "error");
  if (error == nullptr) return std::nullopt;
  if (auto text = deep_string(error, {"message", "error"})) return text;
  return error->dump(-1, ' ', false, json::error_handler_t::replace);
}

bool is_server_request(const json& message) {
  const json* method = member(&message, "method");
  return member(&message, "id") != nullptr && method != nullptr && method->is_string();
}

bool is_response_to(const json& message, std::uint64_t id) {
  const json* got = member(&message, "id");
  if (got == nullptr) return false;
  if (got->is_number_unsigned()) return got->get<std::uint64_t>() == id;
  if (got->is_number_integer()) {
    auto v = got->get<std::int64_t>();
    return v >= 0 && static_cast<std::uint64_t>(v) == id;
  }
  return false;
}

json server_request_reply(const json& request) {
  const json* method = member(&request, "method");
  const std::string name = method != nullptr && method->is_string() ? method->get<std::string>() : std::string();
  const json id = request.contains("id") ? request.at("id") : json(nullptr);
  json result;
  if (name == "item/commandExecution/requestApproval" || name == "item/fileChange/requestApproval") {
    result = json{{"decision", "decline"}};
  } else if (name == "item/permissions/requestApproval") {
    result = json{{"permissions", json::object()}};
  } else if (name == "item/tool/requestUserInput") {
    result = json{{"answers", json::object()}};
  } else if (name == "item/tool/call") {
    result = json{{"contentItems", json::array({json{{"text", "tool not available on this client"}, {"type", "inputText"}}})},
                  {"success", false}};
  } else {
    return json{{"error", json{{"code", -32601}, {"message", "method not found"}}}, {"id", id}, {"jsonrpc", "2.0"}};
  }
  return json{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

std::optional<std::string> extract_completed_agent_text(const json& message) {
  const json* item = member(member(&message, "params"), "item");
  if (item == nullptr) return std::nullopt;
  const json* type = member(item, "type");
  if (type == nullptr || !type->is_string()) return std::nullopt;
  const auto& t = type->get_ref<const std::string&>();
  if (t != "agentMessage" && t != "assistantMessage" && t != "output_text") return std::nullopt;
  auto text = deep_string(item, {"text", "content", "output_text"});
  if (!text) return std::nullopt;
  std::string trimmed(trim_unicode(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace oxtaven::connect::app_server
