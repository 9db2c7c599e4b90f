#include "account/commands/own_account_commands.h"

#include "account/commands/relay_commands.h"
#include "account/transaction/config_transaction.h"
#include "base/encoding.h"

namespace oxtaven::commands {

using real_codex_config::CodexAccountStatus;
using real_codex_config::kRelayProvider;

Result<CodexAccountStatus> codex_account_status() {
  auto home = codex_home();
  if (!home) return fail(home.error());
  return real_codex_config::account_status(*home, kRelayProvider);
}

Result<CodexAccountStatus> switch_codex_to_own_account_blocking(const AccountCommandSeams& seams) {
  if (auto r = stop_clients(seams, "无法结束 ChatGPT，账号未切换，请重试"); !r) return fail(r.error());
  auto home = codex_home();
  if (!home) return fail(home.error());
  if (auto r = real_codex_config::restore_own_account(*home, kRelayProvider, backup_timestamp()); !r)
    return fail(r.error());
  return real_codex_config::account_status(*home, kRelayProvider);
}

Result<CodexAccountStatus> sign_out_own_chatgpt_account(std::optional<bool> forget, const AccountCommandSeams& seams) {
  if (auto r = stop_clients(seams, "无法结束 ChatGPT，请重试"); !r) return fail(r.error());
  auto home = codex_home();
  if (!home) return fail(home.error());
  if (auto r = real_codex_config::sign_out_own_account(*home, kRelayProvider, backup_timestamp(), forget.value_or(false));
      !r)
    return fail(r.error());
  return real_codex_config::account_status(*home, kRelayProvider);
}

}  // namespace oxtaven::commands
