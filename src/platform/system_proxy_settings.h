#pragma once
// The system's proxy settings as its network framework reports them for one URL, and the
// evaluation of a PAC file for a URL. Proxy choices come as the framework's dictionaries: a
// type text (the string value of its type constant, "kCFProxyTypeHTTP" and so on), a host, a
// port and, for an automatic configuration, the PAC URL.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxtaven::platform {

struct ProxyDictionary {
  std::optional<std::string> type;
  std::optional<std::string> host;
  std::optional<std::int64_t> port;
  std::optional<std::string> pac_url;
};
// The framework's proxy list: one element per choice, nothing for one that is not a dictionary.
using ProxyList = std::vector<std::optional<ProxyDictionary>>;

// The proxies the system settings choose for `url`, in order; nothing when the settings or the
// list cannot be had. On Linux the settings are those `scutil --proxy` prints (the tool table's
// scutil): an enabled automatic configuration gives its PAC URL, then the HTTPS (for an https
// URL, else the HTTP) and SOCKS proxies when enabled; no proxy at all gives the direct choice
// alone. The exceptions list is not looked at.
std::optional<ProxyList> system_proxies_for_url(std::string_view url);

// Runs the PAC script `script` for `target_url` and gives the proxies it chooses; nothing when it
// fails or gives no answer within `timeout`. On Linux the script runs in a separate process
// (oxtaven-pac-evaluator, beside the running executable) in a fresh JavaScriptCore context that
// holds only the PAC helper functions; the process is killed at the time-out.
std::optional<ProxyList> evaluate_pac_script(std::string_view script, std::string_view target_url,
                                             std::chrono::milliseconds timeout);

// The proxy list of one FindProxyForURL answer ("PROXY a:1; SOCKS b:2; DIRECT"), as the
// framework turns it into dictionaries. Unknown words give an element of type "".
ProxyList proxies_from_pac_answer(std::string_view answer);

#ifdef OXTAVEN_TEST_HOOKS
// The PAC evaluator program to run in place of the one beside the running executable.
inline constexpr const char* kTestPacEvaluatorVariable = "OXTAVEN_TEST_PAC_EVALUATOR";
#endif

}  // namespace oxtaven::platform
