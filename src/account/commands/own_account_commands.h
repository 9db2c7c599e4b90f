#pragma once
// The own-account commands: the account status, the way back to the own login and the sign-out.
#include <optional>

#include "account/commands/app_stop.h"
#include "account/transaction/own_account.h"
#include "base/error.h"

namespace oxtaven::commands {

// The status of the user's Codex home for the relay "Oxtaven".
Result<real_codex_config::CodexAccountStatus> codex_account_status();
Result<real_codex_config::CodexAccountStatus> switch_codex_to_own_account_blocking(const AccountCommandSeams& seams);
// `forget` missing means false.
Result<real_codex_config::CodexAccountStatus> sign_out_own_chatgpt_account(std::optional<bool> forget,
                                                                           const AccountCommandSeams& seams);

}  // namespace oxtaven::commands
