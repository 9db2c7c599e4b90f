#include "locale_proxy/network_settings.h"

#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "locale_proxy/proxy_text.h"

namespace oxtaven::system_locale_proxy {
namespace {

// networksetup reads any argument that begins with "-" as an option.
bool passable_name(std::string_view service) { return !service.starts_with('-'); }

Status refuse_name() { return fail("修改网络设置失败: 网络服务名称无效"); }

}  // namespace

Result<std::string> networksetup(const std::vector<std::string>& args) {
  process::Command command(tools::path(tools::Tool::Networksetup));
  command.args(args);
  auto output = process::run(command, {.timeout = tools::deadline(tools::Tool::Networksetup)});
  if (!output) return fail("读取网络设置失败: " + output.error());
  if (output->timed_out) return fail("修改网络设置失败: networksetup 没有在限定时间内结束");
  if (!output->succeeded()) return fail("修改网络设置失败: " + std::string(trim_unicode(utf8_lossy(output->err))));
  return utf8_lossy(output->out);
}

std::vector<std::string> parse_service_list(std::string_view output) {
  std::vector<std::string> names;
  auto lines = split_lines(output);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) continue;
    if (line.starts_with('*')) line.remove_prefix(1);
    names.emplace_back(line);
  }
  return names;
}

std::optional<std::string> parse_auto_proxy(std::string_view output, std::string_view key) {
  for (auto line : split_lines(output)) {
    if (line.starts_with(key)) return std::string(trim_unicode(line.substr(key.size())));
  }
  return std::nullopt;
}

AutoProxy parse_auto_proxy_output(std::string_view output) {
  AutoProxy proxy;
  auto url = parse_auto_proxy(output, "URL:");
  if (url && !url->empty() && *url != "(null)") proxy.url = std::move(*url);
  proxy.enabled = parse_auto_proxy(output, "Enabled:") == "Yes";
  return proxy;
}

Result<std::vector<std::string>> MacNetworkSettings::services() {
  auto output = networksetup({"-listallnetworkservices"});
  if (!output) return fail(std::move(output.error()));
  auto names = parse_service_list(*output);
  std::erase_if(names, [](const std::string& name) { return !passable_name(name); });
  return names;
}

Result<AutoProxy> MacNetworkSettings::auto_proxy(const std::string& service) {
  if (!passable_name(service)) return std::unexpected(refuse_name().error());
  auto output = networksetup({"-getautoproxyurl", service});
  if (!output) return fail(std::move(output.error()));
  return parse_auto_proxy_output(*output);
}

Status MacNetworkSettings::set_auto_proxy(const std::string& service, const AutoProxy& proxy) {
  if (!passable_name(service)) return refuse_name();
  if (!proxy.url) {
    if (auto r = networksetup({"-setautoproxystate", service, "off"}); !r) return fail(std::move(r.error()));
    return {};
  }
  if (auto r = networksetup({"-setautoproxyurl", service, *proxy.url}); !r) return fail(std::move(r.error()));
  if (auto r = networksetup({"-setautoproxystate", service, proxy.enabled ? "on" : "off"}); !r) {
    return fail(std::move(r.error()));
  }
  return {};
}

Result<std::optional<std::string>> MacNetworkSettings::manual_proxy_settings(const std::string& service) {
  return macos_proxy_runtime::service_manual_settings(service);
}

}  // namespace oxtaven::system_locale_proxy
