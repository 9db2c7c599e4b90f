#pragma once
// Each network service's automatic proxy (PAC URL and switch) and its manual proxies: the one
// place where the proxy runtime touches the system's network settings.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oxtaven::system_locale_proxy {

// One service's automatic proxy configuration.
struct AutoProxy {
  std::optional<std::string> url;  // absent when the service has no PAC URL
  bool enabled = false;
  friend bool operator==(const AutoProxy&, const AutoProxy&) = default;
};

// The reconciliation's view of the system settings. Service names are compared byte for byte.
// Every operation gives its result or one error text; nothing throws.
class NetworkSettings {
 public:
  virtual ~NetworkSettings() = default;
  // Every service in the system's order, disabled ones included.
  virtual Result<std::vector<std::string>> services() = 0;
  virtual Result<AutoProxy> auto_proxy(const std::string& service) = 0;
  // With a URL: sets the URL, then the switch. Without: switches the automatic proxy off and
  // leaves the stored URL alone. Stops at the first failing command.
  virtual Status set_auto_proxy(const std::string& service, const AutoProxy& proxy) = 0;
  // The service's manual proxies in scutil's line form: nothing when the service is unknown to
  // the preferences, the empty text when it has no proxy dictionary.
  virtual Result<std::optional<std::string>> manual_proxy_settings(const std::string& service) = 0;
};

// The system implementation: /usr/sbin/networksetup for the list and the automatic proxy, the
// system configuration preferences for the manual proxies. Stateless; any thread.
//
// A service name beginning with "-" is never handed to networksetup, where it would read as an
// option: such a service is left out of services(), and the other operations refuse it.
class MacNetworkSettings final : public NetworkSettings {
 public:
  Result<std::vector<std::string>> services() override;
  Result<AutoProxy> auto_proxy(const std::string& service) override;
  Status set_auto_proxy(const std::string& service, const AutoProxy& proxy) override;
  Result<std::optional<std::string>> manual_proxy_settings(const std::string& service) override;
};

// Runs /usr/sbin/networksetup with `args` (no shell, stdin the null device) and gives its
// standard output (lossy UTF-8, untrimmed). Errors: "读取网络设置失败: " + the start failure;
// "修改网络设置失败: " + its trimmed standard error when it does not exit successfully.
Result<std::string> networksetup(const std::vector<std::string>& args);

// The service list from "-listallnetworkservices" output: the legend line and empty lines
// dropped, one leading "*" (a disabled service) removed, order kept, nothing else trimmed.
std::vector<std::string> parse_service_list(std::string_view output);

// The rest of the first line that begins with `key` at its first character, trimmed of Unicode
// white space; nothing when no line begins with it.
std::optional<std::string> parse_auto_proxy(std::string_view output, std::string_view key);

// "URL:" (absent when missing, empty or "(null)") and "Enabled:" (true only for "Yes").
AutoProxy parse_auto_proxy_output(std::string_view output);

}  // namespace oxtaven::system_locale_proxy

namespace oxtaven::macos_proxy_runtime {

// The manual proxies of the service whose "UserDefinedName" is `service`, from the system
// configuration preferences, in scutil's line form: the keys HTTPEnable, HTTPProxy, HTTPPort,
// HTTPSEnable, HTTPSProxy, HTTPSPort, SOCKSEnable, SOCKSProxy, SOCKSPort, ExcludeSimpleHostnames
// (strings and whole numbers only) then the ExceptionsList block. Nothing when the preferences
// hold no such service (or no "NetworkServices"); the empty text when it has no "Proxies"
// dictionary. Errors: "无法读取网络服务配置", "网络服务配置无效".
Result<std::optional<std::string>> service_manual_settings(std::string_view service);

}  // namespace oxtaven::macos_proxy_runtime
