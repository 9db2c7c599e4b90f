// The commands answered on the main thread, inside the dispatcher: those whose bodies only read
// or post state of this process. Bodies that could wait on the Codex configuration lock, walk
// files or reach the network (the mirror's disk-image address, the account status and the
// configuration check, the WeChat worker's status, stop and settings) run on the blocking pool
// instead (commands_chatgpt.cpp, commands_account.cpp, commands_weixin.cpp), so the window never
// freezes behind them; their answers are the same.
#include "app/command_args.h"
#include "app/command_rows_util.h"
#include "app/gateway.h"
#include "app/task_lifecycle.h"

namespace oxtaven::app::detail {
namespace {

void default_gateway_base_url(Context&, CommandCall& call) {
  answer_now(call, nlohmann::ordered_json(app::default_gateway_base_url()));
}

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
    {"default_gateway_base_url", &always_wired, &default_gateway_base_url},
    {"set_self_update_active", &always_wired, &set_self_update_active},
    {"prepare_app_relaunch", &always_wired, &prepare_app_relaunch},
    {"set_chatgpt_locale_fallback", OXTAVEN_WIRED(set_chatgpt_locale_fallback), &set_chatgpt_locale_fallback},
    {"window_glass_capabilities", &always_wired, &window_glass_capabilities},
    {"set_native_glass_clarity", &always_wired, &set_native_glass_clarity},
    {"set_native_sidebar_visible", &always_wired, &set_native_sidebar_visible},
};

}  // namespace

std::span<const Row> main_thread_rows() { return kRows; }

}  // namespace oxtaven::app::detail
