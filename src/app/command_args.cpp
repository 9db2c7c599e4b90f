#include "app/command_args.h"

namespace oxtaven::app {
namespace {

constexpr std::string_view kString = "字符串";
constexpr std::string_view kBoolean = "布尔值";
constexpr std::string_view kNumber = "数字";
constexpr std::string_view kU64 = "无符号 64 位整数";
constexpr std::string_view kOptionalBoolean = "布尔值或 null";

}  // namespace

const nlohmann::json* Args::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::optional<std::string> Args::shape_error() const {
  if (args_.is_null() || args_.is_object()) return std::nullopt;
  return "命令 " + std::string(command_) + " 的参数必须是 JSON 对象";
}

std::unexpected<std::string> Args::missing(std::string_view key, std::string_view type) const {
  return fail("命令 " + std::string(command_) + " 缺少参数 " + std::string(key) + "（需要" + std::string(type) + "）");
}

std::unexpected<std::string> Args::mistyped(std::string_view key, std::string_view type) const {
  return fail("命令 " + std::string(command_) + " 的参数 " + std::string(key) + " 类型不符（需要" + std::string(type) +
              "）");
}

Result<std::string> Args::string(std::string_view key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key, kString);
  if (!v->is_string()) return mistyped(key, kString);
  return v->get<std::string>();
}

Result<bool> Args::boolean(std::string_view key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key, kBoolean);
  if (!v->is_boolean()) return mistyped(key, kBoolean);
  return v->get<bool>();
}

Result<double> Args::float64(std::string_view key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key, kNumber);
  if (!v->is_number()) return mistyped(key, kNumber);
  return v->get<double>();
}

Result<std::uint64_t> Args::u64(std::string_view key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key, kU64);
  if (!v->is_number_unsigned()) return mistyped(key, kU64);
  return v->get<std::uint64_t>();
}

Result<std::optional<bool>> Args::optional_boolean(std::string_view key) const {
  const auto* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<bool>();
  if (!v->is_boolean()) return mistyped(key, kOptionalBoolean);
  return std::optional<bool>(v->get<bool>());
}

Result<nlohmann::json> Args::record(std::string_view key, std::string_view record_name, bool or_array) const {
  const std::string type = "对象 struct " + std::string(record_name);
  const auto* v = find(key);
  if (v == nullptr) return missing(key, type);
  if (!v->is_object() && !(or_array && v->is_array())) return mistyped(key, type);
  return *v;
}

Result<commands::LocaleRelayInput> Args::relay(std::string_view key) const {
  const auto* v = find(key);
  if (v == nullptr) return missing(key, "struct LocaleRelayInput");
  auto relay = commands::LocaleRelayInput::from_json(*v);
  if (!relay) {
    return fail("命令 " + std::string(command_) + " 的参数 " + std::string(key) + " 无效（struct LocaleRelayInput：" +
                relay.error() + "）");
  }
  return relay;
}

Result<std::optional<commands::LocaleRelayInput>> Args::optional_relay(std::string_view key) const {
  const auto* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<commands::LocaleRelayInput>();
  auto relay = this->relay(key);
  if (!relay) return std::unexpected(std::move(relay.error()));
  return std::optional<commands::LocaleRelayInput>(std::move(*relay));
}

}  // namespace oxtaven::app
