#include <cmath>
#include <cstdint>
#include <string>

#include "locale_proxy/network_settings.h"
#include "platform/system_preferences.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

constexpr const char* kScalarKeys[] = {"HTTPEnable",  "HTTPProxy",  "HTTPPort",  "HTTPSEnable", "HTTPSProxy",
                                       "HTTPSPort",   "SOCKSEnable", "SOCKSProxy", "SOCKSPort",  "ExcludeSimpleHostnames"};

std::optional<std::string> string_value(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* s = nullptr;
  plist_get_string_val(node, &s);
  if (!s) return std::nullopt;
  std::string out(s);
  free(s);
  return out;
}

// A number that converts to a signed 64-bit integer without loss.
std::optional<std::int64_t> integer_value(plist_t node) {
  if (!node) return std::nullopt;
  if (plist_get_node_type(node) == PLIST_UINT) {
    std::uint64_t v = 0;
    plist_get_uint_val(node, &v);
    return static_cast<std::int64_t>(v);  // the store keeps negative numbers in two's complement
  }
  if (plist_get_node_type(node) == PLIST_REAL) {
    double d = 0;
    plist_get_real_val(node, &d);
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::string render_proxies(plist_t proxies) {
  std::string text;
  for (const char* key : kScalarKeys) {
    plist_t value = plist_dict_get_item(proxies, key);
    if (auto s = string_value(value)) {
      text += std::string(key) + " : " + *s + "\n";
    } else if (auto n = integer_value(value)) {
      text += std::string(key) + " : " + std::to_string(*n) + "\n";
    }
  }
  plist_t exceptions = plist_dict_get_item(proxies, "ExceptionsList");
  if (exceptions && plist_get_node_type(exceptions) == PLIST_ARRAY) {
    text += "ExceptionsList : <array> {\n";
    uint32_t count = plist_array_get_size(exceptions);
    for (uint32_t i = 0; i < count; ++i) {
      if (auto s = string_value(plist_array_get_item(exceptions, i))) text += std::to_string(i) + " : " + *s + "\n";
    }
    text += "}\n";
  }
  return text;
}

}  // namespace

Result<std::optional<std::string>> service_manual_settings(std::string_view service) {
  auto prefs = platform::SystemPreferences::open("Oxtaven locale settings");
  if (!prefs) return fail("无法读取网络服务配置");
  plist_t services = prefs->value("NetworkServices");
  if (!services) return std::optional<std::string>();
  if (plist_get_node_type(services) != PLIST_DICT) return fail("网络服务配置无效");
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(services, &it);
  plist_t match = nullptr;
  for (;;) {
    char* key = nullptr;
    plist_t entry = nullptr;
    plist_dict_next_item(services, it, &key, &entry);
    free(key);
    if (!entry) break;
    if (plist_get_node_type(entry) != PLIST_DICT) continue;
    if (string_value(plist_dict_get_item(entry, "UserDefinedName")) == service) {
      match = entry;
      break;
    }
  }
  free(it);
  if (!match) return std::optional<std::string>();
  plist_t proxies = plist_dict_get_item(match, "Proxies");
  if (!proxies || plist_get_node_type(proxies) != PLIST_DICT) return std::optional<std::string>(std::string());
  return std::optional<std::string>(render_proxies(proxies));
}

}  // namespace oxtaven::macos_proxy_runtime
