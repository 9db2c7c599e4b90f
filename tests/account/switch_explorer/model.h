// The reference model: every byte Codex wrote to each conversation and every turn row it added,
// which the home must keep through every stop.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "account/history_base_offsets.h"
#include "account/switch_harness.h"

namespace oxtaven::switch_crash {

// A Codex line; every fourth one ends in an empty object, whose last bytes start like a line.
inline std::string codex_line(const std::string& id, int n) {
  const std::string number = std::to_string(n);
  if (n % 4 == 3) return R"({"type":"turn_context","n":)" + number + R"(,"thread":")" + id + R"(","payload":{}})" "\n";
  return R"({"type":"event_msg","payload":{"type":"agent_message","n":)" + number + R"(,"thread":")" + id +
         R"("}})" "\n";
}

// ---- the reference model -----------------------------------------------------------------

// Everything counts from the end of the conversation's header, whose length the migrations change.
struct ThreadModel {
  std::string body;  // the template's body, then every byte Codex wrote, in order
  std::optional<std::size_t> next;
};
struct Model {
  std::map<std::string, ThreadModel> threads;                    // those with a file
  std::map<std::string, std::pair<std::size_t, std::string>> rows;  // rowid: where, and its bytes
  // A reverted conversation's threads entry is keyed by the file it holds first; each later file
  // of its history by the revision id its rows go under. Here: the thread's id, the newest key.
  std::map<std::string, std::string> revisions;
  // Files a later revert left out of their thread's history: by key, the thread and the file.
  std::map<std::string, std::pair<std::string, fs::path>> dropped;
  std::set<std::string> deleted;  // conversations Codex deleted
  // Where each fork's or revision's inherited history ends behind its base's header.
  testing::BaseEnds bases;
  // Conversations forked later in the chain, and those their histories run through: no program
  // deletes them, copies them or puts an older copy back, as a fork would then end past its base.
  std::set<std::string> kept;
  int forks = 0;  // forks Codex made after the chain's start
  // The id Codex's next turn of `thread` goes under: that of its newest file.
  std::string key_of(const std::string& thread) const {
    auto found = revisions.find(thread);
    return found == revisions.end() ? thread : found->second;
  }

  Expected expected() const {
    Expected out;
    for (const auto& [id, thread] : threads) {
      out.bodies[id] = thread.body;
      if (thread.next) out.next[id] = *thread.next;
    }
    for (const auto& [rowid, row] : rows) {
      out.turn_starts[rowid] = row.first;
      out.turns[rowid] = row.second;
    }
    out.dropped = dropped;
    return out;
  }
};

inline Model model_of(const fs::path& home) {
  Model model;
  std::map<std::string, std::size_t> headers;
  for (const auto& [id, row] : thread_rows(home)) {
    if (!fs::exists(row.path)) continue;
    const std::string content = read_file(row.path);
    headers[id] = content.find('\n') + 1;
    model.threads[id].body = content.substr(headers[id]);
  }
  for (const auto& turn : turns_of(home)) {
    if (!headers.contains(turn.thread)) continue;
    const std::size_t start = std::stoul(turn.start) - headers[turn.thread];
    const std::size_t end = std::stoul(turn.end) - headers[turn.thread];
    model.rows[turn.rowid] = {start, model.threads[turn.thread].body.substr(start, end - start)};
  }
  Db history(home / "thread_history_1.sqlite");
  for (auto& r : history.rows("SELECT thread_id, next_rollout_byte_offset FROM thread_history_projection_state"))
    if (headers.contains(r[0]) && std::stoul(r[1]) > 0) model.threads[r[0]].next = std::stoul(r[1]) - headers[r[0]];
  return model;
}

}  // namespace oxtaven::switch_crash
