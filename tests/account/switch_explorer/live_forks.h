// Codex forking a conversation while one of our runs is under way. Codex takes no writer lock of
// the conversation it forks and counts the fork's offset from the index's turn rows, which a
// batch changes only at its commit: a fork made between a file's rewrite (or restore) and that
// commit counts in the file's form from before. Codex's own index writes wait for our open
// transaction: the fork's rows land at once outside one, else at its commit, or once the stop
// ended our run.
#pragma once

#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "account/history_base_offsets.h"
#include "account/switch_harness.h"
#include "account/switch_explorer/draws.h"
#include "account/switch_explorer/model.h"
#include "account/switch_explorer/setup.h"
#include "account/thread_history/thread_test_hooks.h"

namespace oxtaven::switch_crash {

// Forks made while a run was under way, and of those counted in a form the file had left.
inline int g_live_forks = 0, g_live_forks_behind = 0;

// Whether and at which of the run's steps Codex forks, and the draws of that fork.
struct LiveFork {
  int at = 0;  // 0: no fork during this run
  std::uint64_t seed = 0;
};

inline LiveFork draw_live_fork(Rng& rng, const Setup& setup, Scenario run) {
  LiveFork out;
  if (!chance(rng, 0.4)) return out;
  out.at = 1 + static_cast<int>(below(rng, static_cast<std::uint64_t>(setup.steps.at(run) + 1)));
  out.seed = rng();
  return out;
}

// The fork, as the run's child tells it to the chain.
struct LiveForkNote {
  std::string id, source, key, provider, step;
  fs::path path;
  std::size_t base_end = 0;  // where the inherited history ends behind the base's header
  std::size_t offset = 0;    // what Codex wrote: counted from the rows
  bool behind = false;       // the rows counted a form the file had left
  bool rows_in = false;      // its rows landed during the run
  bool read_to_end = false;  // Codex noted it read the source's file to its end
};

inline std::string live_fork_header(const LiveForkNote& n) {
  return R"({"timestamp":"2025-02-06T00:00:00.000Z","type":"session_meta","payload":{"id":")" + n.id +
         R"(","forked_from_id":")" + n.source + R"(","cwd":"/w","source":"exec","model_provider":")" + n.provider +
         R"(","history_mode":"paginated","history_base":{"thread_id":")" + n.key +
         R"(","end_ordinal_exclusive":9,"end_byte_offset":)" + std::to_string(n.offset) + "}}}\n";
}

// Codex's rows of the fork: the thread's, and a projection that has read its header.
inline void insert_live_fork_rows(const fs::path& home, const LiveForkNote& n) {
  Db(home / "state_5.sqlite")
      .run("INSERT INTO threads VALUES (?1, '" + n.path.string() + "', '" + n.provider + "')", &n.id);
  Db(home / "thread_history_1.sqlite")
      .run("INSERT INTO thread_history_projection_state VALUES (?1, " + std::to_string(live_fork_header(n).size()) +
               ")",
           &n.id);
}

// In the run's child: Codex forks at step `live.at` of the steps the run reaches, and tells the
// chain in `note_file`. The rows Codex reads are those committed last: read afresh at steps
// outside an index transaction, else as read at the last such step.
class LiveForker {
 public:
  LiveForker(const LiveFork& live, const fs::path& home, const Model& model, const std::string& own,
             const std::map<std::string, std::pair<std::size_t, std::size_t>>& fresh, fs::path note_file)
      : live_(live), home_(home), model_(model), own_(own), fresh_(fresh), note_file_(std::move(note_file)),
        rng_(live.seed) {
    if (live_.at == 0) return;
    read_committed();
    previous_ = thread_provider::test_hooks::set_step_hook([this](std::string_view step) {
      step_hook(step);
      if (previous_) previous_(step);
    });
  }
  ~LiveForker() {
    if (live_.at != 0) thread_provider::test_hooks::set_step_hook(previous_);
  }
  LiveForker(const LiveForker&) = delete;
  LiveForker& operator=(const LiveForker&) = delete;

 private:
  struct TurnRow {
    std::string rowid;
    std::size_t end = 0;
  };

  static bool outside_transaction(std::string_view step) {
    return step == "backup" || step == "journal" || step == "rewrite" || step == "header" || is_batch_end(step);
  }

  void read_committed() {
    rows_ = thread_rows(home_);
    turns_.clear();
    Db history(home_ / "thread_history_1.sqlite");
    for (auto& r : history.rows("SELECT rowid, thread_id, rollout_end_byte_offset FROM thread_turns "
                                "WHERE rollout_byte_offset > 0"))
      turns_[r[1]].push_back({r[0], std::stoul(r[2])});
  }

  void step_hook(std::string_view step) {
    if (note_ && !note_->rows_in && is_batch_end(step)) {
      insert_live_fork_rows(home_, *note_);
      note_->rows_in = true;
      write_note();
    }
    if (outside_transaction(step)) read_committed();
    if (++steps_ == live_.at) fork(step);
  }

  // As fork_now picks its source, at the end of a turn the model knows; mostly one whose row
  // counts a form the file has left, when there is one (a batch's rewrite waits for its commit).
  void fork(std::string_view step) {
    struct Candidate {
      std::string source;
      std::size_t offset = 0, base_end = 0;
      bool behind = false;
      std::size_t size = 0;  // of the source's file, when it ends a line
    };
    std::vector<Candidate> all, behind;
    std::string other;
    namespace d = testing::history_base_detail;
    const auto files = d::rollout_files(home_);
    for (const auto& [id, row] : rows_) {
      const bool switched = row.provider == own_ || row.provider == kRelayProvider;
      if (!switched) other = row.provider;
      const std::string key = model_.key_of(id);
      if (!switched || !model_.threads.contains(key) || fresh_.contains(key) || !fs::exists(row.path)) continue;
      if (d::files_of(files, key).size() != 1) continue;
      const std::string content = read_file(row.path);
      const std::size_t header = content.find('\n') + 1;
      const std::string& body = model_.threads.at(key).body;
      if (header == 0 || content.compare(header, std::string::npos, body) != 0) continue;
      for (const TurnRow& t : turns_[key]) {
        // A turn whose page a power loss lost ends in zeros: no line end to continue from.
        auto known = model_.rows.find(t.rowid);
        if (known == model_.rows.end() || !known->second.second.ends_with('\n')) continue;
        const std::size_t end = known->second.first + known->second.second.size();
        if (end > body.size() || t.end <= end) continue;
        const Candidate c{id, t.end, end, t.end != header + end, content.ends_with('\n') ? content.size() : 0};
        all.push_back(c);
        if (c.behind) behind.push_back(c);
      }
    }
    if (all.empty()) return;
    const Candidate picked = !behind.empty() && chance(rng_, 0.7) ? pick(rng_, behind) : pick(rng_, all);
    const bool elsewhere = !other.empty() && chance(rng_, 0.25);
    LiveForkNote n;
    n.id = "lf" + std::to_string(model_.forks + 1);
    n.source = picked.source;
    n.key = model_.key_of(picked.source);
    n.provider = elsewhere ? other : config_provider(home_);
    n.step = std::string(step);
    n.path = home_ / "sessions/2025/02/06" / ("rollout-2025-02-06T00-00-00-" + n.id + ".jsonl");
    n.base_end = picked.base_end;
    n.offset = picked.offset;
    n.behind = picked.behind;
    fs::create_directories(n.path.parent_path());
    std::ofstream(n.path, std::ios::binary) << live_fork_header(n);
    // Outside our transaction Codex's rows land at once. It read the source's file to its end to
    // fork it, in the form the run left it, and notes how far; inside our transaction that write
    // would wait for our commit, and what it read then is left to the next run.
    if (outside_transaction(step)) {
      insert_live_fork_rows(home_, n);
      n.rows_in = true;
      if (picked.size > 0)
        n.read_to_end = !Db(home_ / "thread_history_1.sqlite")
                             .rows("UPDATE thread_history_projection_state SET next_rollout_byte_offset=" +
                                       std::to_string(picked.size) + " WHERE thread_id=?1 RETURNING thread_id",
                                   &n.key)
                             .empty();
    }
    note_ = std::move(n);
    write_note();
  }

  void write_note() const {
    std::ofstream(note_file_) << note_->id << '\n'
                              << note_->source << '\n'
                              << note_->key << '\n'
                              << note_->provider << '\n'
                              << note_->step << '\n'
                              << note_->path.string() << '\n'
                              << note_->base_end << '\n'
                              << note_->offset << '\n'
                              << note_->behind << '\n'
                              << note_->rows_in << '\n'
                              << note_->read_to_end << '\n';
  }

  LiveFork live_;
  const fs::path& home_;
  const Model& model_;
  std::string own_;
  const std::map<std::string, std::pair<std::size_t, std::size_t>>& fresh_;
  fs::path note_file_;
  Rng rng_;
  thread_provider::test_hooks::StepHook previous_;
  std::map<std::string, Row> rows_;
  std::map<std::string, std::vector<TurnRow>> turns_;
  std::optional<LiveForkNote> note_;
  int steps_ = 0;
};

// In the chain, once the run's child ended: the fork joins the model, its rows land now when the
// run's stop came first, and the story tells it.
inline void take_live_fork(const fs::path& home, const fs::path& note_file, Model& model, std::ostream& story) {
  std::ifstream in(note_file);
  LiveForkNote n;
  std::string path, base_end, offset, behind, rows_in, read_to_end;
  if (!std::getline(in, n.id) || !std::getline(in, n.source) || !std::getline(in, n.key) ||
      !std::getline(in, n.provider) || !std::getline(in, n.step) || !std::getline(in, path) ||
      !std::getline(in, base_end) || !std::getline(in, offset) || !std::getline(in, behind) ||
      !std::getline(in, rows_in) || !std::getline(in, read_to_end))
    return;
  n.path = path;
  n.offset = std::stoul(offset);
  if (rows_in != "1") insert_live_fork_rows(home, n);
  if (read_to_end == "1") model.threads[n.key].next = model.threads[n.key].body.size();
  model.threads[n.id] = {"", 0};
  model.bases[n.path.filename().string()] = std::stoul(base_end);
  model.kept.insert({n.id, n.source, n.key});
  ++model.forks;
  ++g_live_forks;
  g_live_forks_behind += behind == "1";
  story << "    during the run, at its step " << n.step << ", Codex forks " << n.source << " at byte " << offset
        << " of " << n.key << " into " << n.id << " under " << n.provider << ", counted from "
        << (behind == "1" ? "rows of the form the file had before" : "rows of the file's form") << "\n";
}

}  // namespace oxtaven::switch_crash
