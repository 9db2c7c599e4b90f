#pragma once
// In-memory network services for the proxy reconciliation's tests: each service's automatic
// proxy and manual proxy text, a record of every call, and failures injected by operation and
// service.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "locale_proxy/network_settings.h"

namespace oxtaven::testing {

class FakeNetworkSettings final : public system_locale_proxy::NetworkSettings {
 public:
  struct Service {
    system_locale_proxy::AutoProxy proxy;
    std::optional<std::string> manual;  // nothing: unknown to the preferences
  };

  // Services in list order.
  std::vector<std::pair<std::string, Service>> services_list;
  // "services", "auto_proxy:<name>", "set_auto_proxy:<name>", "manual:<name>" -> error text.
  std::map<std::string, std::string> failures;
  // Every call, in the same form as the failure keys.
  std::vector<std::string> calls;

  void add(std::string name, system_locale_proxy::AutoProxy proxy, std::optional<std::string> manual = std::nullopt) {
    services_list.emplace_back(std::move(name), Service{std::move(proxy), std::move(manual)});
  }
  Service& at(const std::string& name) {
    for (auto& [n, s] : services_list) {
      if (n == name) return s;
    }
    throw std::out_of_range(name);
  }
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }

  Result<std::vector<std::string>> services() override {
    if (auto e = record("services")) return fail(*e);
    std::vector<std::string> names;
    for (const auto& [n, s] : services_list) names.push_back(n);
    return names;
  }
  Result<system_locale_proxy::AutoProxy> auto_proxy(const std::string& service) override {
    if (auto e = record("auto_proxy:" + service)) return fail(*e);
    return at(service).proxy;
  }
  Status set_auto_proxy(const std::string& service, const system_locale_proxy::AutoProxy& proxy) override {
    if (auto e = record("set_auto_proxy:" + service)) return fail(*e);
    auto& current = at(service).proxy;
    // As networksetup: without a URL only the switch goes off, and the stored URL stays.
    if (proxy.url) {
      current = proxy;
    } else {
      current.enabled = false;
    }
    return {};
  }
  Result<std::optional<std::string>> manual_proxy_settings(const std::string& service) override {
    if (auto e = record("manual:" + service)) return fail(*e);
    return at(service).manual;
  }

 private:
  std::optional<std::string> record(const std::string& call) {
    calls.push_back(call);
    if (auto it = failures.find(call); it != failures.end()) return it->second;
    return std::nullopt;
  }
};

}  // namespace oxtaven::testing
