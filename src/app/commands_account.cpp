// The task commands of the Codex account: configuration, own login, keychain records and the
// remembered session.
#include <variant>

#include "account/keychain/keychain_records.h"
#include "app/command_args.h"
#include "app/command_rows_util.h"
#include "app/stored_session.h"
#include "app/task.h"
#include "base/text.h"

namespace oxtaven::app::detail {
namespace {

void write_real_codex_config(Context& cx, CommandCall& call) {
  auto input = Args(call.name, call.args).record("input", "WriteRealCodexConfigInput");
  if (refused(call, input)) return;
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("配置任务失败: "), std::monostate{},
                  [&b = cx.bodies, input = std::move(*input)] { return b.write_real_codex_config(input); });
}

void switch_codex_to_own_account(Context& cx, CommandCall& call) {
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("切换任务失败: "), std::monostate{},
                  [&b = cx.bodies] { return b.switch_codex_to_own_account(); });
}

void sign_out_own_chatgpt_account(Context& cx, CommandCall& call) {
  auto forget = Args(call.name, call.args).optional_boolean("forget");
  if (refused(call, forget)) return;
  spawn_pool_task(cx.runtime, std::move(call.respond), prefix("退出账号任务失败: "), std::monostate{},
                  [&b = cx.bodies, forget = *forget] { return b.sign_out_own_chatgpt_account(forget); });
}

void stable_device_id(Context& cx, CommandCall& call) {
  spawn_pool_task(cx.runtime, std::move(call.respond), whole("无法读取设备信息"), std::monostate{},
                  [&b = cx.bodies] { return b.stable_device_id(); });
}

void save_saved_login(Context& cx, CommandCall& call) {
  Args a(call.name, call.args);
  auto identifier = a.string("identifier");
  if (refused(call, identifier)) return;
  auto password = a.string("password");
  if (refused(call, password)) return;
  std::string name = commands::normalise_login_name(*identifier);
  if (!commands::valid_saved_login(name, *password)) return answer_now(call, fail("账号或密码无效"));
  spawn_pool_task(cx.runtime, std::move(call.respond), whole("无法安全保存账号"), std::monostate{},
                  [&b = cx.bodies, name = std::move(name), password = std::move(*password)] {
                    return b.save_saved_login(name, password);
                  });
}

void load_saved_login_password(Context& cx, CommandCall& call) {
  auto identifier = Args(call.name, call.args).string("identifier");
  if (refused(call, identifier)) return;
  spawn_pool_task(cx.runtime, std::move(call.respond), whole("无法读取已保存的密码"), std::monostate{},
                  [&b = cx.bodies, id = std::move(*identifier)] { return b.load_saved_login_password(id); });
}

void delete_saved_login(Context& cx, CommandCall& call) {
  auto identifier = Args(call.name, call.args).string("identifier");
  if (refused(call, identifier)) return;
  spawn_pool_task(cx.runtime, std::move(call.respond), whole("无法删除已保存的账号"), std::monostate{},
                  [&b = cx.bodies, id = std::move(*identifier)] { return b.delete_saved_login(id); });
}

void save_persisted_session(Context& cx, CommandCall& call) {
  auto stored = Args(call.name, call.args).record("stored", "PersistedSessionRecord", /*or_array=*/true);
  if (refused(call, stored)) return;
  // Read as the remembered session is read back, so that only a record that will load again is
  // saved, and in the one form that is written (its fields only, in their order).
  auto record = read_stored_session(*stored);
  if (!record) {
    return answer_now(call, fail("命令 " + call.name + " 的参数 stored 无效（struct PersistedSessionRecord：" +
                                 record.error() + "）"));
  }
  std::string text;
  try {
    text = record->dump();
  } catch (const nlohmann::json::exception&) {
    return answer_now(call, fail("无法保存登录状态"));
  }
  auto checked = commands::parse_session_record(text);
  if (!checked || !commands::validate_session_record(*checked)) return answer_now(call, fail("登录状态无效"));
  auto written = nlohmann::json::parse(text);
  spawn_pool_task(cx.runtime, std::move(call.respond), whole("无法安全保存登录状态"), std::monostate{},
                  [&b = cx.bodies, stored = std::move(written), text = std::move(text)] {
                    return b.save_persisted_session(stored, text);
                  });
}

void load_persisted_session(Context& cx, CommandCall& call) {
  spawn_pool_task(cx.runtime, std::move(call.respond), whole("无法读取已保存的登录状态"), std::monostate{},
                  [&b = cx.bodies] { return b.load_persisted_session(); });
}

// The WeChat connection is stopped first; when that fails the session is kept. Until the WeChat
// connection is wired there is nothing to stop.
boost::asio::awaitable<Answer> stop_weixin_then_clear(Runtime& runtime, const CommandBodies& b) {
  if (b.weixin_connect_logout_stop) {
    auto stopped = co_await b.weixin_connect_logout_stop();
    if (!stopped) co_return stopped;
  }
  auto cleared = co_await on_pool(runtime, [&b] { return b.clear_persisted_session(); });
  co_return cleared;
}

void clear_persisted_session(Context& cx, CommandCall& call) {
  spawn_task(cx.runtime, std::move(call.respond), whole("无法清除登录状态"), stop_weixin_then_clear(cx.runtime, cx.bodies));
}

// The status and the check read Codex's files under the configuration lock, which a write holds
// for as long as its thread migration runs: they wait for it on the pool, not on the main thread.
void codex_account_status(Context& cx, CommandCall& call) {
  spawn_pool_task(cx.runtime, std::move(call.respond), kGenericFailure, std::monostate{},
                  [&b = cx.bodies] { return b.codex_account_status(); });
}

void is_real_codex_configured(Context& cx, CommandCall& call) {
  auto input = Args(call.name, call.args).record("input", "WriteRealCodexConfigInput");
  if (refused(call, input)) return;
  spawn_pool_task(cx.runtime, std::move(call.respond), kGenericFailure, std::monostate{},
                  [&b = cx.bodies, input = std::move(*input)] { return b.is_real_codex_configured(input); });
}

constexpr Row kRows[] = {
    {"codex_account_status", OXTAVEN_WIRED(codex_account_status), &codex_account_status},
    {"is_real_codex_configured", OXTAVEN_WIRED(is_real_codex_configured), &is_real_codex_configured},
    {"write_real_codex_config", OXTAVEN_WIRED(write_real_codex_config), &write_real_codex_config},
    {"switch_codex_to_own_account", OXTAVEN_WIRED(switch_codex_to_own_account), &switch_codex_to_own_account},
    {"sign_out_own_chatgpt_account", OXTAVEN_WIRED(sign_out_own_chatgpt_account), &sign_out_own_chatgpt_account},
    {"stable_device_id", OXTAVEN_WIRED(stable_device_id), &stable_device_id},
    {"save_saved_login", OXTAVEN_WIRED(save_saved_login), &save_saved_login},
    {"load_saved_login_password", OXTAVEN_WIRED(load_saved_login_password), &load_saved_login_password},
    {"delete_saved_login", OXTAVEN_WIRED(delete_saved_login), &delete_saved_login},
    {"save_persisted_session", OXTAVEN_WIRED(save_persisted_session), &save_persisted_session},
    {"load_persisted_session", OXTAVEN_WIRED(load_persisted_session), &load_persisted_session},
    {"clear_persisted_session", OXTAVEN_WIRED(clear_persisted_session), &clear_persisted_session},
};

}  // namespace

std::span<const Row> account_task_rows() { return kRows; }

}  // namespace oxtaven::app::detail
