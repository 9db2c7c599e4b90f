// Body slots of the WeChat connection.
#include "app/command_wiring_weixin.h"

#include "account/keychain/keychain_records.h"
#include "app/argument_record.h"
#include "app/command_wiring.h"
#include "chatgpt/installed_codex.h"
#include "platform/process_list.h"
#include "weixin/commands/codex_cli_probe.h"
#include "weixin/commands/qr_commands.h"
#include "weixin/commands/start_command.h"
#include "weixin/commands/status_commands.h"

namespace oxtaven::app {
namespace {

using namespace commands::weixin;
using boost::asio::awaitable;

nlohmann::ordered_json status_json(const connect::WeixinConnectStatus& status) {
  return nlohmann::ordered_json::parse(connect::status_to_json(status));
}

awaitable<Answer> start_answer(Services s) {
  auto starting = weixin_connect_start(std::move(s));
  auto started = co_await std::move(starting);
  if (!started) co_return fail(std::move(started.error()));
  co_return status_json(*started);
}

awaitable<Answer> save_settings_answer(Services s, nlohmann::json input) {
  auto read = read_argument_record<WeixinSettingsInput>(input);
  if (!read) co_return fail("命令 weixin_connect_save_settings 的参数 input 无效（struct WeixinSettingsInput：" + read.error() + "）");
  auto saving = weixin_connect_save_settings(std::move(s), std::move(*read));
  auto saved = co_await std::move(saving);
  co_return to_answer(std::move(saved));
}

}  // namespace

Services default_weixin_services() {
  Services s;
  s.load_device_token = []() -> Result<std::optional<std::string>> {
    auto read = commands::read_session();
    if (!read) return fail(std::move(read.error()));
    if (!*read) return std::optional<std::string>();
    return std::optional<std::string>((*read)->session.device_token);
  };
  s.installed_codex_cli = codex_update::preferred_installed_codex_cli;
  s.current_executable = platform::running_executable;
  return s;
}

void wire_weixin_commands(CommandBodies& b) { wire_weixin_commands(b, default_weixin_services()); }

void wire_weixin_commands(CommandBodies& b, Services s) {
  b.weixin_connect_status = [] { return status_json(current_status()); };
  b.weixin_connect_stop = [] { return status_json(weixin_connect_stop()); };
  b.weixin_connect_settings = weixin_connect_settings;
  b.weixin_connect_logout_stop = [] { return weixin_connect_logout_stop(); };
  b.weixin_connect_save_settings = [s](nlohmann::json input) { return save_settings_answer(s, std::move(input)); };
  b.weixin_connect_runtime_status = [s](auto&&) { return weixin_connect_runtime_status(s); };
  b.weixin_connect_start = [s](auto&&) { return start_answer(s); };
  b.weixin_connect_qr_start = [s](std::string url, std::string tag) { return weixin_connect_qr_start(s, std::move(url), std::move(tag)); };
  b.weixin_connect_qr_status = [s] { return weixin_connect_qr_status(s); };
}

}  // namespace oxtaven::app
