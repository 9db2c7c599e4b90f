#pragma once
// What the Codex account commands stop before they touch a Codex home: CC Switch and the
// installed ChatGPT app, so that no running client rewrites the files meanwhile. The steps are
// replaceable so that tests can stand in for the real processes.
#include <filesystem>
#include <functional>
#include <optional>

#include "account/keychain/session_record.h"
#include "base/error.h"

namespace oxtaven::commands {

struct AccountCommandSeams {
  std::function<Status()> stop_cc_switch;
  // The installed ChatGPT app's bundle, none when it is not installed.
  std::function<std::optional<std::filesystem::path>()> installed_app;
  // Ends this user's processes of the app at that bundle.
  std::function<Status(const std::filesystem::path& bundle)> force_quit;
  std::function<Result<std::optional<PersistedSessionRecord>>()> read_session;
};

// CC Switch stop, app detection, the force-quit and the process's remembered session.
AccountCommandSeams default_account_seams();

// Stops CC Switch, then force-quits the installed app; a failed quit gives `quit_failed` (the
// tool's own text is dropped).
Status stop_clients(const AccountCommandSeams& seams, std::string_view quit_failed);

}  // namespace oxtaven::commands
