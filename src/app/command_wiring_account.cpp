// Body slots of the Codex account (configuration, own login, keychain records, session).
#include "account/commands/own_account_commands.h"
#include "account/commands/relay_commands.h"
#include "account/keychain/keychain_records.h"
#include "app/command_wiring.h"

namespace oxtaven::app {
namespace {

Result<commands::WriteRealCodexConfigInput> input_of(std::string_view command, const nlohmann::json& input) {
  return commands::WriteRealCodexConfigInput::from_json(command, input);
}

}  // namespace

void wire_account_commands(CommandBodies& b) {
  using namespace commands;
  b.codex_account_status = codex_account_status;
  b.is_real_codex_configured = [](const nlohmann::json& input) -> Result<bool> {
    auto read = input_of("is_real_codex_configured", input);
    if (!read) return fail(read.error());
    return is_real_codex_configured(*read);
  };
  b.write_real_codex_config = [](const nlohmann::json& input) -> Result<WriteRealCodexConfigResult> {
    auto read = input_of("write_real_codex_config", input);
    if (!read) return fail(read.error());
    return write_real_codex_config_blocking(*read, default_account_seams());
  };
  b.switch_codex_to_own_account = [] { return switch_codex_to_own_account_blocking(default_account_seams()); };
  b.sign_out_own_chatgpt_account = [](std::optional<bool> forget) {
    return sign_out_own_chatgpt_account(forget, default_account_seams());
  };
  b.stable_device_id = [] { return stable_device_id(platform::system_keychain()); };
  b.save_saved_login = [](const std::string& name, const std::string& password) {
    return save_saved_login(platform::system_keychain(), name, password);
  };
  b.load_saved_login_password = [](const std::string& identifier) {
    return load_saved_login_password(platform::system_keychain(), identifier);
  };
  b.delete_saved_login = [](const std::string& identifier) {
    return delete_saved_login(platform::system_keychain(), identifier);
  };
  b.save_persisted_session = [](const nlohmann::json&, const std::string& stored_json) -> Status {
    auto record = parse_session_record(stored_json);
    if (!record) return fail("登录状态无效");
    return session_store().save(*record);
  };
  b.load_persisted_session = [] { return read_session(); };
  b.clear_persisted_session = [] { return session_store().clear(); };
}

}  // namespace oxtaven::app
