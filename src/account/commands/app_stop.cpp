#include "account/commands/app_stop.h"

#include <string>

#include "account/keychain/keychain_records.h"
#include "chatgpt/cc_switch_process.h"
#include "chatgpt/installed_codex.h"
#include "engine/swap/swap.h"

namespace oxtaven::commands {

AccountCommandSeams default_account_seams() {
  AccountCommandSeams seams;
  seams.stop_cc_switch = [] { return cc_switch_process::stop_before_chatgpt_operation(); };
  seams.installed_app = []() -> std::optional<std::filesystem::path> {
    auto app = codex_update::detect_installed_codex();
    if (!app) return std::nullopt;
    return app->bundle_path;
  };
  seams.force_quit = [](const std::filesystem::path& bundle) -> Status {
    // The Codex home is this user's alone: another user's app from a shared folder does not write
    // it, and is not ours to wait for.
    if (auto quit = codex_mac_engine::swap::force_quit_own_codex_at(bundle); !quit) return fail(quit.error().display());
    return {};
  };
  seams.read_session = read_session;
  return seams;
}

Status stop_clients(const AccountCommandSeams& seams, std::string_view quit_failed) {
  if (auto r = seams.stop_cc_switch(); !r) return r;
  if (auto bundle = seams.installed_app()) {
    if (!seams.force_quit(*bundle)) return fail(std::string(quit_failed));
  }
  return {};
}

}  // namespace oxtaven::commands
