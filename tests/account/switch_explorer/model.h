// The reference model: every byte Codex wrote to each conversation and every turn row it added,
// which the home must keep through every stop.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// Where Codex can continue the file under `key` whose bytes are `content` (a fork's or revision's
// offset) before byte `limit`, and where that ends in the model's body. A file whose body is what
// the model holds continues at any line end; one that is not (a power loss took lines Codex
// wrote, which a roll back puts back, or a stop tore it between two forms) only where one of its
// turn rows ends on the line that turn wrote, as Codex counts from its rows.
inline std::vector<std::pair<std::size_t, std::size_t>> continuation_points(const fs::path& home, const Model& model,
                                                                            const std::string& key,
                                                                            const std::string& content,
                                                                            std::size_t limit) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t header = content.find('\n') + 1;
  if (header == 0 || !model.threads.contains(key)) return out;
  const std::string& body = model.threads.at(key).body;
  if (content.compare(header, std::string::npos, body) == 0) {
    for (std::size_t at = content.find('\n', header); at != std::string::npos && at < limit;
         at = content.find('\n', at + 1))
      out.emplace_back(at + 1, at + 1 - header);
    return out;
  }
  for (const auto& r : Db(home / "thread_history_1.sqlite")
                           .rows("SELECT rowid, rollout_end_byte_offset FROM thread_turns WHERE thread_id=?1 "
                                 "AND rollout_end_byte_offset > 0",
                                 &key)) {
    auto known = model.rows.find(r[0]);
    if (known == model.rows.end() || !known->second.second.ends_with('\n')) continue;
    const std::string& line = known->second.second;
    const std::size_t at = std::stoul(r[1]), base_end = known->second.first + line.size();
    if (base_end > body.size() || body.compare(known->second.first, line.size(), line) != 0) continue;
    if (at > limit || at < header + line.size() || content.compare(at - line.size(), line.size(), line) != 0) continue;
    out.emplace_back(at, base_end);
  }
  return out;
}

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
