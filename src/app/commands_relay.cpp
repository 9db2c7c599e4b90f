// The task commands of the locale relay: probes and the system proxy.
#include <variant>

#include "app/command_args.h"
#include "app/command_rows_util.h"
#include "app/task.h"

namespace oxtaven::app::detail {
namespace {

void probe_locale_relay(Context& cx, CommandCall& call) {
  auto relay = Args(call.name, call.args).relay("relay");
  if (refused(call, relay)) return;
  auto valid = relay->validated();
  if (!valid) return answer_now(call, nlohmann::ordered_json(false));
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("检查中文配置失败: "), std::monostate{},
                  [&b = cx.bodies, relay = std::move(*valid)] { return b.probe_locale_relay(relay); });
}

void probe_openai_config_direct(Context& cx, CommandCall& call) {
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("检查中文配置失败: "), std::monostate{},
                  [&b = cx.bodies] { return b.probe_openai_config_direct(); });
}

// Both proxy switches read and check alike. Switching off needs no host, so a stored host that
// has gone bad never stops the user from turning the relay off.
template <auto Body>
void set_system_proxy(Context& cx, CommandCall& call) {
  Args a(call.name, call.args);
  auto host = a.string("host");
  if (refused(call, host)) return;
  auto enabled = a.boolean("enabled");
  if (refused(call, enabled)) return;
  if (*enabled && !commands::valid_relay_host(*host)) return answer_now(call, fail("网关地址无效"));
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("修改网络设置失败: "), std::monostate{},
                  [&b = cx.bodies, host = std::move(*host), enabled = *enabled] { return (b.*Body)(host, enabled); });
}

constexpr Row kRows[] = {
    {"probe_locale_relay", OXTAVEN_WIRED(probe_locale_relay), &probe_locale_relay},
    {"probe_openai_config_direct", OXTAVEN_WIRED(probe_openai_config_direct), &probe_openai_config_direct},
    {"set_chatgpt_system_proxy_agent", OXTAVEN_WIRED(set_chatgpt_system_proxy_agent), &set_system_proxy<&CommandBodies::set_chatgpt_system_proxy_agent>},
    {"set_chatgpt_system_proxy", OXTAVEN_WIRED(set_chatgpt_system_proxy), &set_system_proxy<&CommandBodies::set_chatgpt_system_proxy>},
};

}  // namespace

std::span<const Row> relay_task_rows() { return kRows; }

}  // namespace oxtaven::app::detail
