// The fourteen commands answered on the main thread, inside the dispatcher.
#include "app/command_args.h"
#include "app/command_rows_util.h"
#include "app/gateway.h"
#include "app/task_lifecycle.h"

namespace oxtaven::app::detail {
namespace {

void codex_dmg_url(Context& cx, CommandCall& call) {
  auto arch = Args(call.name, call.args).string("arch");
  if (refused(call, arch)) return;
  answer_now(call, cx.bodies.codex_dmg_url(*arch));
}

void open_codex_download(Context& cx, CommandCall& call) {
  auto arch = Args(call.name, call.args).string("arch");
  if (refused(call, arch)) return;
  answer_now(call, cx.bodies.open_codex_download(*arch));
}

void default_gateway_base_url(Context&, CommandCall& call) {
  answer_now(call, nlohmann::ordered_json(app::default_gateway_base_url()));
}

void codex_account_status(Context& cx, CommandCall& call) { answer_now(call, cx.bodies.codex_account_status()); }
void weixin_connect_status(Context& cx, CommandCall& call) { answer_now(call, cx.bodies.weixin_connect_status()); }
void weixin_connect_stop(Context& cx, CommandCall& call) { answer_now(call, cx.bodies.weixin_connect_stop()); }
void weixin_connect_settings(Context& cx, CommandCall& call) { answer_now(call, cx.bodies.weixin_connect_settings()); }

void set_self_update_active(Context&, CommandCall& call) {
  auto active = Args(call.name, call.args).boolean("active");
  if (refused(call, active)) return;
  answer_now(call, to_answer(task_lifecycle::set_self_update_active(*active)));
}

void prepare_app_relaunch(Context&, CommandCall& call) {
  task_lifecycle::prepare_app_relaunch();
  answer_now(call, null_answer());
}

void set_chatgpt_locale_fallback(Context& cx, CommandCall& call) {
  auto enabled = Args(call.name, call.args).boolean("enabled");
  if (refused(call, enabled)) return;
  answer_now(call, cx.bodies.set_chatgpt_locale_fallback(*enabled));
}

void is_real_codex_configured(Context& cx, CommandCall& call) {
  auto input = Args(call.name, call.args).record("input", "WriteRealCodexConfigInput");
  if (refused(call, input)) return;
  answer_now(call, cx.bodies.is_real_codex_configured(*input));
}

void window_glass_capabilities(Context& cx, CommandCall& call) {
  answer_now(call, nlohmann::ordered_json(cx.state.glass));
}

void set_native_glass_clarity(Context& cx, CommandCall& call) {
  auto clarity = Args(call.name, call.args).float64("clarity");
  if (refused(call, clarity)) return;
  const auto alphas = window_glass::clarity_alphas(*clarity);
  // Applied later on the main thread, to the window as it is then; a failed post is ignored.
  (void)cx.app.post_main([&app = cx.app, label = call.window_label, alphas] {
    window_glass::sidebar::set_clarity(app.native_window(label), alphas);
  });
  answer_now(call, null_answer());
}

void set_native_sidebar_visible(Context&, CommandCall& call) {
  // Accepted and answered; the glass views stay as they are.
  auto visible = Args(call.name, call.args).boolean("visible");
  if (refused(call, visible)) return;
  answer_now(call, null_answer());
}

constexpr Row kRows[] = {
    {"codex_dmg_url", OXTAVEN_WIRED(codex_dmg_url), &codex_dmg_url},
    {"open_codex_download", OXTAVEN_WIRED(open_codex_download), &open_codex_download},
    {"default_gateway_base_url", &always_wired, &default_gateway_base_url},
    {"codex_account_status", OXTAVEN_WIRED(codex_account_status), &codex_account_status},
    {"weixin_connect_status", OXTAVEN_WIRED(weixin_connect_status), &weixin_connect_status},
    {"weixin_connect_stop", OXTAVEN_WIRED(weixin_connect_stop), &weixin_connect_stop},
    {"weixin_connect_settings", OXTAVEN_WIRED(weixin_connect_settings), &weixin_connect_settings},
    {"set_self_update_active", &always_wired, &set_self_update_active},
    {"prepare_app_relaunch", &always_wired, &prepare_app_relaunch},
    {"set_chatgpt_locale_fallback", OXTAVEN_WIRED(set_chatgpt_locale_fallback), &set_chatgpt_locale_fallback},
    {"is_real_codex_configured", OXTAVEN_WIRED(is_real_codex_configured), &is_real_codex_configured},
    {"window_glass_capabilities", &always_wired, &window_glass_capabilities},
    {"set_native_glass_clarity", &always_wired, &set_native_glass_clarity},
    {"set_native_sidebar_visible", &always_wired, &set_native_sidebar_visible},
};

}  // namespace

std::span<const Row> main_thread_rows() { return kRows; }

}  // namespace oxtaven::app::detail
