// After each step of the real-CLI explorer Codex forks every conversation at every turn it holds,
// inherited ones included, and throws the forks away: a fork at the turn where an inherited part
// of the history ends is refused ("fork boundary exceeds inherited source history") when that
// part's base offset no longer ends where the base's inherited turns end, and nothing the user
// can do clears that. The forks are ephemeral (Codex writes no
// file or row for them), so the home stays as the chain left it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "account/codex_app_server.h"

namespace oxtaven::codex_cli_explorer {

// The id of each turn Codex shows in `thread`.
inline std::vector<std::string> turn_ids_of(const nlohmann::json& thread) {
  std::vector<std::string> out;
  for (const auto& turn : thread.value("turns", nlohmann::json::array())) out.push_back(turn.value("id", ""));
  return out;
}

// Forks `thread_id` at each of the turns `at` (by their place, those past its last ignored);
// returns what Codex refused, and counts the forks in `forks`.
inline std::vector<std::string> fork_at_turns(testing::AppServer& app, const std::string& thread_id,
                                              const std::set<std::size_t>& at, std::uint64_t& forks) {
  std::vector<std::string> refused;
  const auto read = app.request("thread/read", {{"threadId", thread_id}, {"includeTurns", true}});
  if (!read.contains("result")) return {"thread/read of " + thread_id + ": " + read.dump().substr(0, 500)};
  const auto ids = turn_ids_of(read["result"]["thread"]);
  for (std::size_t i : at) {
    if (i >= ids.size()) continue;
    const auto forked = app.request(
        "thread/fork",
        {{"threadId", thread_id}, {"lastTurnId", ids[i]}, {"ephemeral", true}, {"excludeTurns", true}});
    ++forks;
    if (!forked.contains("result"))
      refused.push_back("fork of " + thread_id + " at its turn " + std::to_string(i) + " of " +
                        std::to_string(ids.size()) + ": " + forked.dump().substr(0, 500));
  }
  return refused;
}

}  // namespace oxtaven::codex_cli_explorer
