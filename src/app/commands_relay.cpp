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

void set_chatgpt_system_proxy_agent(Context& cx, CommandCall& call) {
  Args a(call.name, call.args);
  auto host = a.string("host");
  if (refused(call, host)) return;
  auto enabled = a.boolean("enabled");
  if (refused(call, enabled)) return;
  // Switching off needs no host.
  if (*enabled && !commands::valid_relay_host(*host)) return answer_now(call, fail("网关地址无效"));
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("修改网络设置失败: "), std::monostate{},
                  [&b = cx.bodies, host = std::move(*host), enabled = *enabled] {
                    return b.set_chatgpt_system_proxy_agent(host, enabled);
                  });
}

void set_chatgpt_system_proxy(Context& cx, CommandCall& call) {
  Args a(call.name, call.args);
  auto host = a.string("host");
  if (refused(call, host)) return;
  auto enabled = a.boolean("enabled");
  if (refused(call, enabled)) return;
  // Unlike the agent command, the host is checked whatever `enabled` is.
  if (!commands::valid_relay_host(*host)) return answer_now(call, fail("网关地址无效"));
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("修改网络设置失败: "), std::monostate{},
                  [&b = cx.bodies, host = std::move(*host), enabled = *enabled] {
                    return b.set_chatgpt_system_proxy(host, enabled);
                  });
}

constexpr Row kRows[] = {
    {"probe_locale_relay", OXTAVEN_WIRED(probe_locale_relay), &probe_locale_relay},
    {"probe_openai_config_direct", OXTAVEN_WIRED(probe_openai_config_direct), &probe_openai_config_direct},
    {"set_chatgpt_system_proxy_agent", OXTAVEN_WIRED(set_chatgpt_system_proxy_agent), &set_chatgpt_system_proxy_agent},
    {"set_chatgpt_system_proxy", OXTAVEN_WIRED(set_chatgpt_system_proxy), &set_chatgpt_system_proxy},
};

}  // namespace

std::span<const Row> relay_task_rows() { return kRows; }

}  // namespace oxtaven::app::detail
