// The task commands of the WeChat connection. Most bodies are asynchronous and run on the
// runtime's threads themselves. The status, stop and settings bodies are plain and answer as a
// main-thread command would, but they ask the worker over its channel (up to its time-outs, and
// longer under a connect flood) and read the settings file, so they run on the blocking pool: the
// window never waits for the worker.
#include <variant>

#include "app/command_args.h"
#include "app/command_rows_util.h"
#include "app/task.h"

namespace oxtaven::app::detail {
namespace {

void weixin_connect_start(Context& cx, CommandCall& call) {
  spawn_task(cx.runtime, std::move(call.respond), kGenericFailure,
             cx.bodies.weixin_connect_start(cx.app));
}

void weixin_connect_logout_stop(Context& cx, CommandCall& call) {
  spawn_task(cx.runtime, std::move(call.respond), kGenericFailure,
             cx.bodies.weixin_connect_logout_stop());
}

void weixin_connect_runtime_status(Context& cx, CommandCall& call) {
  spawn_task(cx.runtime, std::move(call.respond), kGenericFailure,
             cx.bodies.weixin_connect_runtime_status(cx.app));
}

void weixin_connect_qr_start(Context& cx, CommandCall& call) {
  Args a(call.name, call.args);
  auto base_url = a.string("baseUrl");
  if (refused(call, base_url)) return;
  auto route_tag = a.string("routeTag");
  if (refused(call, route_tag)) return;
  spawn_task(cx.runtime, std::move(call.respond), kGenericFailure,
             cx.bodies.weixin_connect_qr_start(std::move(*base_url), std::move(*route_tag)));
}

void weixin_connect_qr_status(Context& cx, CommandCall& call) {
  spawn_task(cx.runtime, std::move(call.respond), kGenericFailure,
             cx.bodies.weixin_connect_qr_status());
}

void weixin_connect_save_settings(Context& cx, CommandCall& call) {
  auto input = Args(call.name, call.args).record("input", "WeixinSettingsInput");
  if (refused(call, input)) return;
  spawn_task(cx.runtime, std::move(call.respond), kGenericFailure,
             cx.bodies.weixin_connect_save_settings(std::move(*input)));
}

void weixin_connect_status(Context& cx, CommandCall& call) {
  spawn_pool_task(cx.runtime, std::move(call.respond), kGenericFailure, std::monostate{},
                  [&b = cx.bodies] { return b.weixin_connect_status(); });
}

void weixin_connect_stop(Context& cx, CommandCall& call) {
  spawn_pool_task(cx.runtime, std::move(call.respond), kGenericFailure, std::monostate{},
                  [&b = cx.bodies] { return b.weixin_connect_stop(); });
}

void weixin_connect_settings(Context& cx, CommandCall& call) {
  spawn_pool_task(cx.runtime, std::move(call.respond), kGenericFailure, std::monostate{},
                  [&b = cx.bodies] { return b.weixin_connect_settings(); });
}

constexpr Row kRows[] = {
    {"weixin_connect_status", OXTAVEN_WIRED(weixin_connect_status), &weixin_connect_status},
    {"weixin_connect_stop", OXTAVEN_WIRED(weixin_connect_stop), &weixin_connect_stop},
    {"weixin_connect_settings", OXTAVEN_WIRED(weixin_connect_settings), &weixin_connect_settings},
    {"weixin_connect_start", OXTAVEN_WIRED(weixin_connect_start), &weixin_connect_start},
    {"weixin_connect_logout_stop", OXTAVEN_WIRED(weixin_connect_logout_stop), &weixin_connect_logout_stop},
    {"weixin_connect_runtime_status", OXTAVEN_WIRED(weixin_connect_runtime_status), &weixin_connect_runtime_status},
    {"weixin_connect_qr_start", OXTAVEN_WIRED(weixin_connect_qr_start), &weixin_connect_qr_start},
    {"weixin_connect_qr_status", OXTAVEN_WIRED(weixin_connect_qr_status), &weixin_connect_qr_status},
    {"weixin_connect_save_settings", OXTAVEN_WIRED(weixin_connect_save_settings), &weixin_connect_save_settings},
};

}  // namespace

std::span<const Row> weixin_task_rows() { return kRows; }

}  // namespace oxtaven::app::detail
