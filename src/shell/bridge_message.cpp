#include "shell/bridge_message.h"

#include <set>
#include <vector>

namespace oxtaven::shell {
namespace {

// A name is echoed back only when it is a plain identifier: it is the page's input.
bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Parses strictly: nlohmann keeps the last of two equal keys, which would let one message carry
// two readings of an argument; and the depth is bounded.
Result<nlohmann::json> parse_without_duplicate_keys(std::string_view text) {
  std::vector<std::set<std::string>> open_objects;
  bool refused = false;
  auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    switch (event) {
      case nlohmann::json::parse_event_t::array_start:
        if (depth >= kMaxMessageDepth) refused = true;
        break;
      case nlohmann::json::parse_event_t::object_start:
        if (depth >= kMaxMessageDepth) refused = true;
        open_objects.emplace_back();
        break;
      case nlohmann::json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case nlohmann::json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second) refused = true;
        break;
      default:
        break;
    }
    // Stop building as soon as the message is refused: a deep one would nest on.
    return !refused;
  };
  auto value = nlohmann::json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || refused) return fail("消息不是有效的 JSON");
  return value;
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  if (text.size() > kMaxMessageBytes) return fail("消息过大");
  auto value = parse_without_duplicate_keys(text);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_object()) return fail("消息格式无效");
  const auto kind = value->find("kind");
  if (kind == value->end() || !kind->is_string()) return fail("消息格式无效");
  BridgeMessage message;
  const char* name_key = nullptr;
  if (*kind == "invoke") {
    message.kind = BridgeMessage::Kind::Invoke;
    name_key = "name";
  } else if (*kind == "shell") {
    message.kind = BridgeMessage::Kind::ShellCall;
    name_key = "call";
  } else {
    return fail("消息格式无效");
  }
  const auto name = value->find(name_key);
  if (name == value->end() || !name->is_string()) return fail("消息格式无效");
  message.name = name->get<std::string>();
  if (auto args = value->find("args"); args != value->end()) message.args = std::move(*args);
  return message;
}

std::string reply_value(std::string_view value_json) {
  std::string out = R"({"ok":true,"value":)";
  out += value_json;
  out += '}';
  return out;
}

std::string reply_error(std::string_view text) {
  // The error texts are ours or a body's; replace rather than refuse bytes that are not UTF-8.
  return nlohmann::json{{"ok", false}, {"error", std::string(text)}}.dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace);
}

std::string unknown_command_text(std::string_view name) {
  return plain_name(name) ? "未知命令：" + std::string(name) : std::string("未知命令");
}

std::string refused_call_text(std::string_view call) {
  return plain_name(call) ? "不允许调用：" + std::string(call) : std::string("不允许的调用");
}

std::string unknown_call_text(std::string_view call) {
  return plain_name(call) ? "未知的窗口调用：" + std::string(call) : std::string("未知的窗口调用");
}

}  // namespace oxtaven::shell
