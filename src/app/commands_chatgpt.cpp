// The task commands of the ChatGPT app: detection, update, install, launch, localisation and the
// mirror's disk-image address.
#include <optional>
#include <variant>

#include "app/command_args.h"
#include "app/command_rows_util.h"
#include "app/task.h"
#include "app/task_lifecycle.h"
#include "base/text.h"

namespace oxtaven::app::detail {
namespace {

using Guard = std::optional<task_lifecycle::ChatgptTaskGuard>;

void update_codex_app(Context& cx, CommandCall& call) {
  Args a(call.name, call.args);
  auto request_id = a.string("requestId");
  if (refused(call, request_id)) return;
  auto from = a.u64("expectedFromBuild");
  if (refused(call, from)) return;
  auto to = a.u64("expectedToBuild");
  if (refused(call, to)) return;
  auto path = a.string("expectedPath");
  if (refused(call, path)) return;
  if (trim_unicode(*request_id).empty()) return answer_now(call, fail("更新任务标识不能为空"));
  auto guard = task_lifecycle::ChatgptTaskGuard::begin();
  if (refused(call, guard)) return;
  UpdateCodexAppArgs args{std::move(*request_id), *from, *to, std::move(*path)};
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("更新任务失败: "), Guard(std::move(*guard)),
                  [&b = cx.bodies, &app = cx.app, args = std::move(args)] { return b.update_codex_app(app, args); });
}

void check_codex_update(Context& cx, CommandCall& call) {
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("检查更新任务失败: "), std::monostate{},
                  [&b = cx.bodies] { return b.check_codex_update(); });
}

void detect_codex_installation(Context& cx, CommandCall& call) {
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("检测 ChatGPT 安装状态失败: "), std::monostate{},
                  [&b = cx.bodies] { return b.detect_codex_installation(); });
}

void install_codex_app(Context& cx, CommandCall& call) {
  Args a(call.name, call.args);
  auto request_id = a.string("requestId");
  if (refused(call, request_id)) return;
  auto force_repair = a.optional_boolean("forceRepair");
  if (refused(call, force_repair)) return;
  if (trim_unicode(*request_id).empty()) return answer_now(call, fail("安装任务标识不能为空"));
  // No task guard: an install may run during the self-update.
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("安装任务失败: "), std::monostate{},
                  [&b = cx.bodies, &app = cx.app, id = std::move(*request_id), force = *force_repair] {
                    return b.install_codex_app(app, id, force);
                  });
}

void open_codex_app(Context& cx, CommandCall& call) {
  auto relay = Args(call.name, call.args).optional_relay("relay");
  if (refused(call, relay)) return;
  // An invalid relay is dropped silently: the app opens without one.
  std::optional<commands::LocaleRelayInput> valid = *relay ? (*relay)->validated() : std::nullopt;
  auto guard = task_lifecycle::ChatgptTaskGuard::begin();
  if (refused(call, guard)) return;
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("启动任务失败: "), Guard(std::move(*guard)),
                  [&b = cx.bodies, valid = std::move(valid)] { return b.open_codex_app(valid); });
}

void repair_codex_localization(Context& cx, CommandCall& call) {
  auto force_patch = Args(call.name, call.args).optional_boolean("forcePatch");
  if (refused(call, force_patch)) return;
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("应用中文设置失败: "), std::monostate{},
                  [&b = cx.bodies, force = *force_patch] { return b.repair_codex_localization(force); });
}

// The mirror's three documents are fetched on the pool: a slow mirror must not hold the window.
void codex_dmg_url(Context& cx, CommandCall& call) {
  auto arch = Args(call.name, call.args).string("arch");
  if (refused(call, arch)) return;
  spawn_pool_task(cx.runtime, std::move(call.respond), kGenericFailure, std::monostate{},
                  [&b = cx.bodies, arch = std::move(*arch)] { return b.codex_dmg_url(arch); });
}

void open_codex_download(Context& cx, CommandCall& call) {
  auto arch = Args(call.name, call.args).string("arch");
  if (refused(call, arch)) return;
  spawn_pool_task(cx.runtime, std::move(call.respond), kGenericFailure, std::monostate{},
                  [&b = cx.bodies, arch = std::move(*arch)] { return b.open_codex_download(arch); });
}

constexpr Row kRows[] = {
    {"codex_dmg_url", OXTAVEN_WIRED(codex_dmg_url), &codex_dmg_url},
    {"open_codex_download", OXTAVEN_WIRED(open_codex_download), &open_codex_download},
    {"update_codex_app", OXTAVEN_WIRED(update_codex_app), &update_codex_app},
    {"check_codex_update", OXTAVEN_WIRED(check_codex_update), &check_codex_update},
    {"detect_codex_installation", OXTAVEN_WIRED(detect_codex_installation), &detect_codex_installation},
    {"install_codex_app", OXTAVEN_WIRED(install_codex_app), &install_codex_app},
    {"open_codex_app", OXTAVEN_WIRED(open_codex_app), &open_codex_app},
    {"repair_codex_localization", OXTAVEN_WIRED(repair_codex_localization), &repair_codex_localization},
};

}  // namespace

std::span<const Row> chatgpt_task_rows() { return kRows; }

}  // namespace oxtaven::app::detail
