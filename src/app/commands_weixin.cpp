// The task commands of the WeChat connection. Their bodies are asynchronous and run on the
// runtime's threads themselves.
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

constexpr Row kRows[] = {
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
