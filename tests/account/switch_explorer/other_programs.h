// What backup tools and other programs do to the conversations between stops: copy them under
// new files, put older copies back, or cut one at a turn and write a line of their own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "account/switch_harness.h"
#include "account/switch_explorer/draws.h"
#include "account/switch_explorer/model.h"
#include "account/switch_explorer/pending_switch.h"
#include "support/result_text.h"

namespace oxtaven::switch_crash {

// ---- a home restored from a copy ------------------------------------------------------------------

// Sometimes every conversation is replaced by the same bytes under a new file, as a restore from a
// backup or a sync tool's write and rename leaves it.
inline void copy_conversations_sometimes(Rng& rng, const fs::path& home, std::ostream& story) {
  if (!chance(rng, 0.1)) return;
  for (const auto& [id, row] : thread_rows(home)) {
    if (!fs::exists(row.path)) continue;
    const fs::path copy = row.path.string() + ".copy";
    fs::copy_file(row.path, copy);
    fs::rename(copy, row.path);
  }
  story << "every conversation copied under a new file\n";
}

// ---- conversations put back from older copies ----------------------------------------------------

// A conversation as a backup tool copied it before a stop: its bytes, and what the model then
// expected behind its header.
struct OlderCopy {
  std::string bytes, body;
};
using OlderCopies = std::map<std::string, OlderCopy>;

// Sometimes a backup tool copies every conversation before a stop; the first copy of each is kept.
inline void copy_conversations_aside(Rng& rng, const fs::path& home, const Model& model, OlderCopies& copies) {
  if (!chance(rng, 0.15)) return;
  for (const auto& [id, row] : thread_rows(home))
    if (fs::exists(row.path) && model.threads.contains(id) && !model.revisions.contains(id) && !copies.contains(id))
      copies[id] = {read_file(row.path), model.threads.at(id).body};
}

// How many chains put a conversation back from an older copy, and how many of those were
// refused for being shorter than the switch found them, for the summary.
inline int g_put_back = 0, g_shorter = 0;

// Sometimes, while a roll back is pending, the conversations whose header it patches in place are
// put back from those copies under a new file, each as long as the copy or longer than it was
// when the switch found it; one it cannot take that way (Codex rewrote it since, or the header is
// no version the journal expects) is left alone. Codex's turns behind a copy are gone with its
// bytes; the rows of the thread are then placed on its lines or handed back to Codex. A copy
// shorter than the switch found it is refused once, with everything kept; the next operation
// takes it as it is.
inline void put_back_older_copies(Rng& rng, Harness& h, Model& model, const OlderCopies& copies, std::ostream& story) {
  if (copies.empty() || !rolls_back(h.home) || !chance(rng, 0.3)) return;
  auto journal = thread_provider::read_journal(h.home / thread_provider::kJournalName);
  if (!journal) return;
  const auto rows = thread_rows(h.home);
  bool shorter = false;
  std::vector<std::string> put;
  for (const auto& patch : journal->headers) {
    const auto copy = copies.find(patch.id);
    if (copy == copies.end() || !rows.contains(patch.id) || !fs::exists(rows.at(patch.id).path) ||
        model.kept.contains(patch.id))
      continue;
    const std::string& bytes = copy->second.bytes;
    const std::string header = bytes.substr(0, bytes.find('\n') + 1);
    ThreadModel& thread = model.threads[patch.id];
    const std::string now = read_file(rows.at(patch.id).path);
    if ((header != patch.original && header != patch.updated) || bytes.size() >= now.size() ||
        bytes.substr(header.size()) != copy->second.body ||
        !thread.body.starts_with(copy->second.body) || now.substr(now.find('\n') + 1) != thread.body)
      continue;
    const fs::path path = rows.at(patch.id).path, temporary = path.string() + ".restoring";
    std::ofstream(temporary, std::ios::binary) << bytes;
    fs::rename(temporary, path);
    thread.body = copy->second.body;
    thread.next.reset();
    for (auto& r : Db(h.home / "thread_history_1.sqlite").rows("SELECT rowid FROM thread_turns WHERE thread_id=?1", &patch.id))
      if (auto row = model.rows.find(r.at(0));
          row != model.rows.end() && row->second.first + row->second.second.size() > thread.body.size())
        model.rows.erase(row);
    shorter = shorter || bytes.size() < patch.file_len;
    put.push_back(patch.id);
  }
  if (put.empty()) return;
  ++g_put_back;
  story << "put back from older copies:";
  for (const auto& id : put) story << " " << id;
  story << (shorter ? " (shorter than the switch found them)" : "") << "\n";
  if (!shorter || journal->keep_shorter_files) return;
  ++g_shorter;
  const Snapshot before = snapshot(h.home);
  const std::string outcome = testing::outcome(h.recover());
  story << "recovery over them: " << outcome << "\n";
  EXPECT_EQ(outcome, "会话文件已被替换或截断，已保留恢复记录") << "a shorter copy";
  EXPECT_EQ(snapshot(h.home), before) << "a refused recovery changed the home";
  EXPECT_TRUE(fs::exists(h.home / thread_provider::kJournalName)) << "a refused recovery dropped its journal";
}

// ---- another program's tail rewrite ------------------------------------------------------------

// Sometimes, while a roll back is pending, another program cuts a conversation the journal rewrote
// whole at one of the turns the template holds and writes one line of its own. The recovery must
// refuse it, naming the conversation, and keep everything; with the file put back the chain goes on.
inline void rewrite_tail_elsewhere_sometimes(Rng& rng, Harness& h, const Model& start, std::ostream& story) {
  if (!rolls_back(h.home) || !chance(rng, 0.15)) return;
  auto journal = thread_provider::read_journal(h.home / thread_provider::kJournalName);
  if (!journal) return;
  const auto rows = thread_rows(h.home);
  std::vector<std::string> ids;
  for (const auto& entry : journal->files)
    if (rows.contains(entry.id) && fs::exists(rows.at(entry.id).path) && start.threads.contains(entry.id))
      ids.push_back(entry.id);
  if (ids.empty()) return;
  const std::string id = pick(rng, ids);
  // The template's turns of that conversation: rows the template held in it. Codex reuses the ids
  // of a deleted conversation's rows, so an id alone does not tell; the template's bytes at the
  // row's place in this conversation do.
  const std::string& body = start.threads.at(id).body;
  std::size_t template_turns = 0;
  for (auto& r : Db(h.home / "thread_history_1.sqlite")
                     .rows("SELECT rowid FROM thread_turns WHERE thread_id=?1 AND rollout_byte_offset > 0", &id)) {
    const auto row = start.rows.find(r.at(0));
    template_turns += row != start.rows.end() && row->second.first + row->second.second.size() <= body.size() &&
                      body.compare(row->second.first, row->second.second.size(), row->second.second) == 0;
  }
  if (template_turns < 2) return;
  const std::size_t turn = 1 + below(rng, template_turns - 1);
  const fs::path path = rows.at(id).path;
  const std::string right = read_file(path);
  rewrite_tail_elsewhere(h.home, id, turn);
  story << "another program cut " << id << " at its turn " << turn << " and wrote a line of its own\n";
  const Snapshot before = snapshot(h.home);
  const std::string outcome = testing::outcome(h.recover());
  story << "recovery over it: " << outcome << "\n";
  EXPECT_NE(outcome.find("会话 " + id + " 已被其他应用改写"), std::string::npos) << "another program's tail: " << outcome;
  EXPECT_EQ(snapshot(h.home), before) << "a refused recovery changed the home";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << right;
}

}  // namespace oxtaven::switch_crash
