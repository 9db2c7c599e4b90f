// Random chains of stopped switches. Each chain starts from a Codex home at its own or its relay
// setup and runs one to four stops: the relay write, the way back or the recovery, whichever the
// home's state allows, stopped by a kill at a step, a kill inside a conversation's whole-file
// rewrite, a power loss inside one (which may also lose what Codex appended to that conversation
// since the last stop, with its new size on disk or without), or a power loss that loses the
// rewrite record written before a restore. Codex acts before each stop and after the last: turns
// in whatever layout the file has then, torn lines, a turn whose page a power loss lost (more
// often while a switch is pending, so that lost pages meet around stopped recoveries), a
// conversation started under the provider config.toml names. Sometimes the pending switch's
// offset store is then gone, empty or an older copy, or a backup tool puts back the store with its
// note or the whole backup folder from after an earlier stop: the recovery must refuse it and keep
// everything (an older copy that holds all it needs may pass), and with the right files back the
// chain goes on. Sometimes, before that, the conversations whose header a pending roll back
// patches are put back from copies a backup tool took before a stop: one shorter than the switch
// found it is refused once with everything kept, and the next operation takes it as it is.
// Sometimes another program then cuts a conversation at one of its turns and writes
// a line of its own: the recovery must refuse that too, and the chain goes on with the file back.
// A share of chains run at the app's own descriptor limit, every thread in one batch of writer
// locks; the others have room for two small batches, and a stop at a step is sometimes moved to
// the end of a batch. A conversation may be reverted in Codex, its files' headers of one shape or
// of two (one padded by an earlier round trip, patched in place, one rewritten), and reverted
// again to a turn of its first file, at the start or between stops, a switch pending or not.
// The test keeps every byte Codex wrote and every turn row it added; after the chain two
// recoveries must answer "ok", every file of every conversation, a revision a later revert
// dropped included, must be its header, its template body and Codex's bytes in order, every turn
// must point at its own bytes, and a switch each way must keep all of that.
//
// The seed is printed first; OXTAVEN_EXPLORER_SEED replays a run, OXTAVEN_EXPLORER_CHAIN one
// chain of it (and prints it), OXTAVEN_EXPLORER_SECONDS sets how long new chains start (60 by
// default), and OXTAVEN_EXPLORER_KEEP_GOING=1 runs on after a failing chain.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "account/descriptor_room.h"
#include "account/switch_harness.h"
#include "account/thread_history/offset_store.h"
#include "account/thread_history/thread_journal.h"
#include "account/thread_history/thread_writer_lock.h"
#include "support/result_text.h"

// The header is there with every compiler install; the function only where the build links a
// sanitizer runtime.
#if defined(__SANITIZE_ADDRESS__)
#define OXTAVEN_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXTAVEN_SANITIZER_RUNTIME 1
#endif
#endif
#if defined(OXTAVEN_SANITIZER_RUNTIME)
#include <sanitizer/common_interface_defs.h>
#endif

namespace oxtaven::switch_crash {
namespace {

using Rng = std::mt19937_64;

std::uint64_t below(Rng& rng, std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); }
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }
template <class T>
const T& pick(Rng& rng, const std::vector<T>& items) {
  return items[below(rng, items.size())];
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

// Own providers shorter than the relay's name, as long, and longer: the migration's rewrites
// grow, keep or shrink the header each way.
const std::vector<std::string> kOwnProviders = {"oa", "xai", "openai", "mistral", "openrouter"};

// A Codex line; every fourth one ends in an empty object, whose last bytes start like a line.
std::string codex_line(const std::string& id, int n) {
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

Model model_of(const fs::path& home) {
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

bool pending(const fs::path& home);

// ---- what Codex does ------------------------------------------------------------------------

struct Codex {
  const fs::path& home;
  Model& model;
  int lines = 0;
  int started = 0;  // conversations started
  // The conversation whose rewrite the last stop cut: Codex acts on it half of the time, since its
  // appends to a file left between two forms are what the recovery must tell apart.
  std::string cut;
  // Per conversation, where the turns Codex appended since the last stop begin and end, while
  // nothing else followed them: what a power loss stopping the next migration can lose.
  std::map<std::string, std::pair<std::size_t, std::size_t>> fresh;

  // Codex holds the thread's writer lock while it writes; nothing else runs between the stops.
  struct Lock {
    int fd;
    Lock(const fs::path& home, const std::string& id) : fd(take_writer_lock(home, id)) {
      if (fd < 0) std::abort();
    }
    ~Lock() { ::close(fd); }
  };

  // A turn: its bytes at the end of the file as it is now, its row with the offsets they have
  // there, and the projection behind it. `lost`: the page holding it did not reach the disk
  // before a power loss, while the new size and the row did; it reads back as zeros.
  std::string turn(const std::string& id, const fs::path& path, bool lost) {
    Lock lock(home, id);
    // The turn goes into the newest file of the thread's history, under that file's id.
    const std::string key = model.key_of(id);
    std::string line = codex_line(id, ++lines);
    if (lost) line.assign(line.size(), '\0');
    const std::size_t start = size_of(path);
    testing::append_line(path, line);
    const std::size_t end = size_of(path);
    Db history(home / "thread_history_1.sqlite");
    history.run("INSERT INTO thread_turns VALUES (?1, " + std::to_string(start) + ", " + std::to_string(end) + ")",
                &key);
    const std::string rowid = history.rows("SELECT last_insert_rowid()").at(0).at(0);
    history.run("UPDATE thread_history_projection_state SET next_rollout_byte_offset=" + std::to_string(end) +
                    " WHERE thread_id=?1",
                &key);
    if (auto [at, added] = fresh.try_emplace(key, start, end); !added)
      at->second = at->second.second == start ? std::pair(at->second.first, end) : std::pair(start, end);
    ThreadModel& thread = model.threads[key];
    model.rows[rowid] = {thread.body.size(), line};
    thread.body += line;
    thread.next = thread.body.size();
    return std::string(lost ? "a turn whose page was lost" : "a turn") + " (row " + rowid + ")";
  }

  // A line Codex's one write left torn: no line feed, no row; the next line is glued onto it.
  std::string tear(const std::string& id, const fs::path& path, Rng& rng) {
    Lock lock(home, id);
    std::string fragment = R"({"type":"response_item","payload":{"thread":")" + id + R"(","output":)";
    const bool brace = chance(rng, 0.4);
    if (brace) {
      fragment += "{";
    } else {
      fragment += "\"";
      fragment.resize(fragment.size() + 1 + below(rng, 6000), 'x');
    }
    testing::append_line(path, fragment);
    fresh.erase(model.key_of(id));
    model.threads[model.key_of(id)].body += fragment;
    return "a torn line of " + std::to_string(fragment.size()) + " bytes" + (brace ? " ending in {" : "");
  }

  // A conversation started under the provider config.toml names now, with its first turn.
  std::string start(int n) {
    const std::string provider = config_provider(home);
    std::string id = "n" + std::to_string(n);
    // After Codex deleted a conversation the count can name one that exists or existed: Codex
    // never gives a conversation an id it gave before.
    while (model.threads.contains(id) || model.deleted.contains(id)) id += "r";
    const fs::path path = home / "sessions/2025/02/02" / ("rollout-2025-02-02T00-00-00-" + id + ".jsonl");
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << testing::session_header({.id = id, .provider = provider});
    Db(home / "state_5.sqlite")
        .run("INSERT INTO threads VALUES (?1, '" + path.string() + "', '" + provider + "')", &id);
    Db(home / "thread_history_1.sqlite").run("INSERT INTO thread_history_projection_state VALUES (?1, 0)", &id);
    model.threads[id] = {};
    ++started;
    return id + " started under " + provider + ", then " + turn(id, path, false);
  }

  // A random mix of none to three of those, each on a random conversation.
  void act(Rng& rng, std::ostream& story) {
    const int count = static_cast<int>(below(rng, 4));
    const bool switch_pending = pending(home);
    for (int i = 0; i < count; ++i) {
      std::vector<std::string> ids;
      const auto rows = thread_rows(home);
      for (const auto& [id, row] : rows)
        if (fs::exists(row.path) && model.threads.contains(id)) ids.push_back(id);
      const auto what = below(rng, 12);
      if (what >= 10) {
        story << "  Codex: " << start(static_cast<int>(model.threads.size())) << "\n";
        continue;
      }
      const bool on_cut = !cut.empty() && model.threads.contains(cut) && chance(rng, 0.5);
      const std::string& id = on_cut ? cut : pick(rng, ids);
      story << "  Codex on " << id << ": ";
      if (what < 7) story << turn(id, rows.at(id).path, switch_pending && chance(rng, 0.3));
      else if (what < 9) story << tear(id, rows.at(id).path, rng);
      else story << turn(id, rows.at(id).path, true);
      story << "\n";
    }
  }
};

// ---- the harness of each own provider ---------------------------------------------------------

// The template gains turns whose last line ends in an empty object, in a conversation the
// migration rewrites and in one whose header it patches.
void end_in_empty_objects(const fs::path& home) {
  Model scratch;
  Codex codex{home, scratch};
  const auto rows = thread_rows(home);
  for (const char* id : {"g0", "g2", "p1"}) {
    codex.lines = 2;  // the next line is one that ends in "{}}"
    codex.turn(id, rows.at(id).path, false);
  }
}

struct Setup {
  std::shared_ptr<Harness> harness;
  std::map<Scenario, Model> models;  // of the own and of the relay start
  // How many steps and rewrites each run takes from its start (the recovery after a relay write
  // killed before its last commit): the range the stops are drawn from.
  std::map<Scenario, int> steps, rewrites;
  // How many batches' rows each run commits: the stops between batches.
  std::map<Scenario, std::uint64_t> batch_ends;
};

bool is_batch_end(std::string_view step) { return step == "committed" || step == "restore_committed"; }

// `app_batch`: every thread in one batch of writer locks, as the app runs; otherwise the room of
// two small batches.
Setup& setup_for(const std::string& own, bool app_batch) {
  static std::map<std::pair<std::string, bool>, Setup> setups;
  DescriptorRoom::instance().fill(!app_batch);
  Setup& setup = setups[{own, app_batch}];
  if (setup.harness) return setup;
  // Both batch sizes start from the same homes; only the steps of their runs differ.
  const auto other = setups.find({own, !app_batch});
  setup.harness = other != setups.end() && other->second.harness
                      ? other->second.harness
                      : std::make_shared<Harness>(own, end_in_empty_objects, true);
  Harness& h = *setup.harness;
  const auto measure = [&](Scenario scenario) {
    const auto names = h.steps(scenario);
    setup.batch_ends[scenario] = static_cast<std::uint64_t>(std::count_if(names.begin(), names.end(), is_batch_end));
    setup.steps[scenario] = static_cast<int>(names.size());
    setup.rewrites[scenario] = static_cast<int>(std::count_if(
        names.begin(), names.end(), [](const std::string& n) { return n == "rewrite" || n == "restore_file"; }));
    return names;
  };
  for (Scenario start : {Scenario::kRelayWrite, Scenario::kWayBack}) {
    h.load(h.starts[start]);
    setup.models[start] = model_of(h.home);
  }
  h.load(h.starts[Scenario::kRelayWrite]);
  const auto relay_names = measure(Scenario::kRelayWrite);
  h.load(h.starts[Scenario::kWayBack]);
  measure(Scenario::kWayBack);
  int last_commit = 0;
  for (std::size_t i = 0; i < relay_names.size(); ++i)
    if (relay_names[i] == "commit") last_commit = static_cast<int>(i) + 1;
  h.load(h.starts[Scenario::kRelayWrite]);
  EXPECT_EQ(h.run_until(Scenario::kRelayWrite, last_commit, false, [] {}), kCrashed);
  measure(Scenario::kRollBack);
  std::cout << "own provider " << own << ", batches of " << thread_provider::lock_batch_size().value_or(0)
            << " threads: steps (rewrites) of the relay write "
            << setup.steps[Scenario::kRelayWrite] << " (" << setup.rewrites[Scenario::kRelayWrite] << "), the way back "
            << setup.steps[Scenario::kWayBack] << " (" << setup.rewrites[Scenario::kWayBack] << "), the recovery "
            << setup.steps[Scenario::kRollBack] << " (" << setup.rewrites[Scenario::kRollBack] << ")" << std::endl;
  return setup;
}

// ---- the stops ------------------------------------------------------------------------------

enum class StopKind { kStep, kKillInWrite, kPowerInWrite, kRecordLost };

struct Stop {
  Scenario run;
  StopKind kind;
  int n;                       // the step, or which rewrite (record write) of the run, from 1
  double at = 0;               // where a kill inside a write stops, as a share of the content
  bool written = false;        // the kill comes after the whole write, before the cut to length
  std::uint64_t pages = 0;     // seeds which pages of a write a power loss lets land
  bool length_landed = false;  // the write's new length reached the disk
  bool temp_lost = false;      // the record's temporary file lost its folder entry too
  // A migration's power loss also loses what Codex appended since the last stop to the file it
  // cuts, with Codex's new size on disk (`codex_length`) or without.
  bool codex_lost = false;
  bool codex_length = false;
  bool batch_end = false;  // the step is the end of one of the run's batches
};

bool pending(const fs::path& home) {
  return fs::exists(home / real_codex_config::kJournalFile) || fs::exists(home / thread_provider::kJournalName);
}

Stop draw_stop(Rng& rng, const Setup& setup, const fs::path& home, int started_threads) {
  Stop stop{};
  // With a journal left the recovery runs, or the switch that recovers first; without, the
  // switch to the other side.
  const bool at_relay = config_provider(home) == kRelayProvider;
  stop.run = at_relay ? Scenario::kWayBack : Scenario::kRelayWrite;
  if (pending(home) && chance(rng, 0.6)) stop.run = Scenario::kRollBack;
  const int steps = setup.steps.at(stop.run), rewrites = setup.rewrites.at(stop.run);
  const auto kind = below(rng, 8);
  stop.kind = kind < 3   ? StopKind::kStep
              : kind < 5 ? StopKind::kKillInWrite
              : kind < 7 ? StopKind::kPowerInWrite
                         : StopKind::kRecordLost;
  // A run that rewrites no file in its usual course may still rewrite one Codex started (unless
  // both names are as long); the step past the last one lets the run finish.
  const bool started = started_threads > 0 && setup.harness->own.size() != kRelayProvider.size();
  if (stop.kind != StopKind::kStep && rewrites == 0 && !started) stop.kind = StopKind::kStep;
  // A record is written only by a roll back, for a conversation that holds Codex's lines.
  if (stop.kind == StopKind::kRecordLost && !pending(home)) stop.kind = StopKind::kKillInWrite;
  const int range = stop.kind == StopKind::kStep         ? steps + 1
                    : stop.kind == StopKind::kRecordLost ? std::min(3, rewrites + started)
                                                         : rewrites + started;
  stop.n = 1 + static_cast<int>(below(rng, static_cast<std::uint64_t>(range)));
  stop.at = std::uniform_real_distribution<double>(0, 1)(rng);
  stop.written = chance(rng, 0.25);
  stop.pages = rng();
  stop.length_landed = chance(rng, 0.5);
  stop.temp_lost = chance(rng, 0.5);
  if (stop.kind == StopKind::kPowerInWrite && stop.run != Scenario::kRollBack && !pending(home)) {
    stop.codex_lost = chance(rng, 0.5);
    stop.codex_length = chance(rng, 0.5);
  }
  return stop;
}

// Sometimes a stop at a step is moved to the end of one of the run's batches (`n`: which one):
// between two batches, or after the last one committed, where the roll back finds committed rows.
int g_batch_ends = 0;  // stops moved so, for the summary
void at_a_batch_end(Rng& rng, double chance_of, const Setup& setup, Stop& stop) {
  const auto ends = setup.batch_ends.find(stop.run);
  if (stop.kind != StopKind::kStep || ends == setup.batch_ends.end() || ends->second == 0 || !chance(rng, chance_of))
    return;
  stop.n = 1 + static_cast<int>(below(rng, ends->second));
  stop.batch_end = true;
  ++g_batch_ends;
}

std::string id_in_header(const std::string& content) {
  auto header = nlohmann::json::parse(content.substr(0, content.find('\n')), nullptr, false);
  return header.is_discarded() ? "?" : header["payload"].value("id", "?");
}

// Runs the stop in a child; returns what happened, as the chain tells it, and sets `cut` to the
// conversation whose rewrite it cut (empty when none).
std::string run_stop(Harness& h, const Stop& stop, std::string& cut,
                     const std::map<std::string, std::pair<std::size_t, std::size_t>>& fresh) {
  const fs::path note = h.root / "note", cut_note = h.root / "cut";
  fs::remove(note);
  fs::remove(cut_note);
  const auto tell = [&](const std::string& text) { std::ofstream(note) << text; };
  const int status = in_child([&] {
    StepCounter* counter = nullptr;
    StepCounter steps(stop.kind == StopKind::kStep && !stop.batch_end ? stop.n : 0, [&] {
      tell("killed at step " + std::to_string(stop.n) + " (" + counter->names().back() + ")");
      ::_exit(kCrashed);
    });
    counter = &steps;
    int ends = 0;
    if (stop.batch_end) {
      // Counted by the batches the run meets, which the home's own threads decide.
      const auto counted = thread_provider::test_hooks::set_step_hook({});
      thread_provider::test_hooks::set_step_hook([&, counted](std::string_view step) {
        counted(step);
        if (!is_batch_end(step) || ++ends != stop.n) return;
        tell("killed at the end of batch " + std::to_string(ends) + ", step " + std::to_string(steps.steps()));
        ::_exit(kCrashed);
      });
    }
    int writes = 0;
    if (stop.kind == StopKind::kKillInWrite || stop.kind == StopKind::kPowerInWrite) {
      thread_provider::test_hooks::set_write_cut([&](int fd, const thread_provider::Bytes& bytes) {
        if (++writes != stop.n) return;
        const std::string content = content_of(bytes);
        std::string old = content_of_fd(fd);
        std::ostringstream told;
        std::ofstream(cut_note) << id_in_header(content);
        told << "the rewrite of " << id_in_header(content) << " (" << old.size() << " -> " << content.size()
             << " bytes, after step " << steps.steps() << ")";
        std::string left;
        if (stop.kind == StopKind::kKillInWrite) {
          const auto n = stop.written ? content.size()
                                      : std::min(content.size(),
                                                 static_cast<std::size_t>(stop.at * static_cast<double>(content.size())));
          left = killed_after(old, content, n);
          told << " killed after " << n << " bytes";
        } else {
          // The file system flushes the pages of a shrinking rewrite before it cuts the length, so
          // a new, shorter length comes with every page.
          Rng pages(stop.pages);
          std::vector<bool> landed((content.size() + kPage - 1) / kPage);
          const bool shrinks = content.size() < old.size();
          const bool length = stop.length_landed;
          for (std::size_t i = 0; i < landed.size(); ++i) landed[i] = (shrinks && length) || chance(pages, 0.5);
          std::string lost_note;
          const fs::path file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
          if (auto appended = fresh.find(rows_key_of(id_in_header(content), file));
              stop.codex_lost && appended != fresh.end() && appended->second.second == old.size()) {
            old = codex_append_lost(std::move(old), appended->second.first, stop.codex_length);
            lost_note = std::string(", Codex's appends from ") + std::to_string(appended->second.first) + " lost" +
                        (stop.codex_length ? " (their size landed)" : " with their size");
          }
          left = power_lost(old, content, length, [&](std::size_t page, std::size_t) { return bool(landed[page]); });
          told << lost_note << ": power lost, pages landed:";
          for (std::size_t i = 0; i < landed.size(); ++i)
            if (landed[i]) told << " " << i;
          told << " of " << landed.size() << (length ? ", the new length landed" : ", the old length stayed");
        }
        leave_file(fd, left);
        tell(told.str());
        ::_exit(kCrashed);
      });
    }
    if (stop.kind == StopKind::kRecordLost) {
      // The record is written to a temporary file that is then renamed and its folder flushed: a
      // power loss before that flush may lose the rename, and the temporary file's own entry.
      fs_ops::set_fault_hook([&](std::string_view step, const fs::path& to) {
        if (step != "rename" || !to.native().ends_with(".kept") || ++writes != stop.n) return 0;
        std::string told = "power lost while the record " + to.filename().string() + " was renamed";
        if (stop.temp_lost) {
          for (const auto& entry : fs::directory_iterator(to.parent_path()))
            if (entry.path().filename().native().find(".oxtaven-tmp-") != std::string::npos) fs::remove(entry.path());
          told += ", its temporary file lost too";
        }
        tell(told);
        ::_exit(kCrashed);
      });
    }
    auto done = stop.run == Scenario::kRollBack ? h.recover() : Status{};
    if (stop.run == Scenario::kRelayWrite) {
      auto r = write_config_pair(h.home, h.relay, kToken, "1");
      if (!r) done = fail(r.error());
    }
    if (stop.run == Scenario::kWayBack) {
      auto r = restore_own_account(h.home, kRelayProvider, "2");
      if (!r) done = fail(r.error());
    }
    tell("ran to the end after " + std::to_string(steps.steps()) + " steps: " + testing::outcome(done));
    return done ? kFinished : kFailed;
  });
  cut = read_file(cut_note);
  std::string told = read_file(note);
  if (told.empty()) told = "exited with status " + std::to_string(status);
  return told;
}

std::string describe(const Stop& stop) {
  std::ostringstream out;
  out << kScenarioNames[static_cast<int>(stop.run)] << ", ";
  switch (stop.kind) {
    case StopKind::kStep:
      if (stop.batch_end) out << "killed at the end of batch " << stop.n;
      else out << "killed at step " << stop.n;
      break;
    case StopKind::kKillInWrite:
      out << "killed inside rewrite " << stop.n;
      if (stop.written) out << " before its cut to length";
      else out << " at " << stop.at;
      break;
    case StopKind::kPowerInWrite:
      out << "power lost inside rewrite " << stop.n << (stop.length_landed ? ", length landed" : "");
      if (stop.codex_lost) out << ", Codex's appends too" << (stop.codex_length ? " (their size landed)" : "");
      break;
    case StopKind::kRecordLost:
      out << "power lost at record " << stop.n << (stop.temp_lost ? ", temporary file lost" : "");
      break;
  }
  return out.str();
}

// ---- the offset store -------------------------------------------------------------------------

// What may have happened to the pending switch's offset store before the recovery: it is gone,
// empty, or an older copy of it (as the stop that first left it had it) stands in for it.
enum class StoreDamage { kGone, kEmpty, kOlder };
const char* const kDamageNames[] = {"gone", "empty", "replaced by an older copy"};

// Whether the recovery rolls the thread journal back (its configuration journal is not committed).
bool rolls_back(const fs::path& home) {
  if (!fs::exists(home / thread_provider::kJournalName)) return false;
  auto bytes = real_codex_config::read_optional(home / real_codex_config::kJournalFile);
  if (!bytes || !*bytes) return true;
  auto journal = real_codex_config::parse_journal(**bytes);
  return journal && !journal->committed;
}

// The store the recovery needs: that of a journal this version wrote that lists rewritten files
// and is rolled back. Empty when there is none.
fs::path needed_store(const fs::path& home) {
  if (!rolls_back(home)) return {};
  auto journal = thread_provider::read_journal(home / thread_provider::kJournalName);
  if (!journal || journal->format < thread_provider::kJournalFormat || journal->files.empty() ||
      !journal->temporary_backups)
    return {};
  return *journal->temporary_backups / thread_provider::kOffsetStoreName;
}

// The first content each store had after a stop, by its path.
using OlderStores = std::map<fs::path, std::string>;
void remember_store(const fs::path& home, OlderStores& older) {
  const fs::path store = needed_store(home);
  if (!store.empty() && fs::exists(store) && !older.contains(store)) older[store] = read_file(store);
}

// Whether every file of `before` (a folder's files by name) is still there with the same bytes.
bool all_kept(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& now) {
  for (const auto& [name, bytes] : before)
    if (!now.contains(name) || now.at(name) != bytes) return false;
  return true;
}

const std::string kStoreRefusal =
    "会话分页索引记录已损坏或过旧，已保留恢复记录；再试一次将按会话文件重建分页索引，会话内容不变";

// ---- the ways out of a refusal ------------------------------------------------------------------

// Half the refused stores stay damaged: the user takes one of the program's ways out instead of
// putting the right store back.
bool leave_store_damaged(Rng& rng, std::ostream& story) {
  if (!chance(rng, 0.5)) return false;
  story << "the store stays damaged\n";
  return true;
}

// The operation the user takes after a refusal that stays: each must end the pending switch.
void take_a_way_out(Rng& rng, Harness& h, std::ostream& story) {
  if (!fs::exists(h.home / thread_provider::kJournalName)) return;
  auto journal = thread_provider::read_journal(h.home / thread_provider::kJournalName);
  if (!journal || !journal->rebuild_offsets) return;
  static const char* const kNames[] = {"recovery", "relay write", "way back", "sign-out"};
  const auto way = below(rng, 4);
  std::string outcome;
  if (way == 0) outcome = testing::outcome(h.recover());
  if (way == 1) outcome = testing::outcome(write_config_pair(h.home, h.relay, kToken, "3"));
  if (way == 2) outcome = testing::outcome(restore_own_account(h.home, kRelayProvider, "3"));
  if (way == 3) outcome = testing::outcome(real_codex_config::sign_out_own_account(h.home, kRelayProvider, "3", false));
  story << "way out, the " << kNames[way] << ": " << outcome << "\n";
  EXPECT_EQ(outcome, "ok") << "the " << kNames[way] << " after a refused store";
  EXPECT_FALSE(fs::exists(h.home / thread_provider::kJournalName)) << "the " << kNames[way] << " left the switch pending";
}

// ---- a home restored from a copy ------------------------------------------------------------------

// Sometimes every conversation is replaced by the same bytes under a new file, as a restore from a
// backup or a sync tool's write and rename leaves it.
void copy_conversations_sometimes(Rng& rng, const fs::path& home, std::ostream& story) {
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
void copy_conversations_aside(Rng& rng, const fs::path& home, const Model& model, OlderCopies& copies) {
  if (!chance(rng, 0.15)) return;
  for (const auto& [id, row] : thread_rows(home))
    if (fs::exists(row.path) && model.threads.contains(id) && !model.revisions.contains(id) && !copies.contains(id))
      copies[id] = {read_file(row.path), model.threads.at(id).body};
}

// How many chains put a conversation back from an older copy, and how many of those were
// refused for being shorter than the switch found them, for the summary.
int g_put_back = 0, g_shorter = 0;

// Sometimes, while a roll back is pending, the conversations whose header it patches in place are
// put back from those copies under a new file, each as long as the copy or longer than it was
// when the switch found it; one it cannot take that way (Codex rewrote it since, or the header is
// no version the journal expects) is left alone. Codex's turns behind a copy are gone with its
// bytes; the rows of the thread are then placed on its lines or handed back to Codex. A copy
// shorter than the switch found it is refused once, with everything kept; the next operation
// takes it as it is.
void put_back_older_copies(Rng& rng, Harness& h, Model& model, const OlderCopies& copies, std::ostream& story) {
  if (copies.empty() || !rolls_back(h.home) || !chance(rng, 0.3)) return;
  auto journal = thread_provider::read_journal(h.home / thread_provider::kJournalName);
  if (!journal) return;
  const auto rows = thread_rows(h.home);
  bool shorter = false;
  std::vector<std::string> put;
  for (const auto& patch : journal->headers) {
    const auto copy = copies.find(patch.id);
    if (copy == copies.end() || !rows.contains(patch.id) || !fs::exists(rows.at(patch.id).path)) continue;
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

// How many chains damaged a store, and how many of those recoveries refused it, for the summary.
int g_damaged = 0, g_refused = 0;

// Damages the store the recovery needs, sometimes. A store gone or empty must be refused; an older
// copy must be refused unless it holds everything the recovery needs (then the recovery's usual
// checks hold). A refused recovery keeps the journal, every backup, the store as it found it and
// every conversation and row; the right store back, the chain goes on to its recoveries.
void damage_store(Rng& rng, Harness& h, const OlderStores& older, std::ostream& story) {
  const fs::path store = needed_store(h.home);
  if (store.empty() || !fs::exists(store) || !chance(rng, 0.25)) return;
  const std::string right = read_file(store);
  auto damage = static_cast<StoreDamage>(below(rng, 3));
  if (damage == StoreDamage::kOlder && (!older.contains(store) || older.at(store) == right)) damage = StoreDamage::kGone;
  if (damage == StoreDamage::kGone) fs::remove(store);
  else std::ofstream(store, std::ios::binary | std::ios::trunc) << (damage == StoreDamage::kEmpty ? "" : older.at(store));
  story << "the offset store: " << kDamageNames[static_cast<int>(damage)] << "\n";
  ++g_damaged;

  const Snapshot before = snapshot(h.home);
  const auto backups = testing::read_tree(store.parent_path());
  const std::string outcome = testing::outcome(h.recover());
  story << "recovery over it: " << outcome << "\n";
  const bool refused = outcome == kStoreRefusal;
  if (damage != StoreDamage::kOlder || outcome != "ok") {
    EXPECT_TRUE(refused) << "the store " << kDamageNames[static_cast<int>(damage)] << ": " << outcome;
    EXPECT_EQ(snapshot(h.home), before) << "a refused recovery changed the home";
    EXPECT_TRUE(fs::exists(h.home / thread_provider::kJournalName)) << "a refused recovery dropped its journal";
    EXPECT_TRUE(all_kept(backups, testing::read_tree(store.parent_path()))) << "a refused recovery changed its backups";
  }
  g_refused += refused;
  if (refused && !leave_store_damaged(rng, story)) std::ofstream(store, std::ios::binary | std::ios::trunc) << right;
}

// ---- older backups put back --------------------------------------------------------------------

// The first content of each backup folder after a stop, by its path.
using OlderFolders = std::map<fs::path, std::map<std::string, std::string>>;
void remember_folder(const fs::path& home, OlderFolders& older) {
  const fs::path store = needed_store(home);
  if (!store.empty() && fs::exists(store) && !older.contains(store.parent_path()))
    older[store.parent_path()] = testing::read_tree(store.parent_path());
}

void put_back_tree(const fs::path& folder, const std::map<std::string, std::string>& tree) {
  fs::remove_all(folder);
  for (const auto& [name, bytes] : tree) {
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
}

// How many batches of restore records the store in `bytes` counts.
std::int64_t store_batches(const fs::path& scratch, const std::string& bytes) {
  std::ofstream(scratch, std::ios::binary | std::ios::trunc) << bytes;
  std::int64_t out = 0;
  {
    Db store(scratch);
    if (!store.rows("SELECT name FROM sqlite_master WHERE name='written'").empty())
      for (auto& row : store.rows("SELECT batches FROM written")) out = std::stoll(row.at(0));
  }
  fs::remove(scratch);
  return out;
}

// Sometimes a backup tool puts back, from the moment right after an earlier stop, the offset store
// together with the note beside it, or the whole backup folder. Whatever counts fewer batches of
// restore records than the journal must be refused with everything kept; with the right files
// back the chain goes on. One that counts as many may pass, and the recoveries' checks hold.
void put_back_older_backups(Rng& rng, Harness& h, const OlderFolders& older, std::ostream& story) {
  const fs::path store = needed_store(h.home);
  if (store.empty() || !fs::exists(store) || !chance(rng, 0.2)) return;
  const fs::path folder = store.parent_path();
  const auto right = testing::read_tree(folder);
  const auto found = older.find(folder);
  if (found == older.end() || found->second == right) return;
  const auto& then = found->second;
  const std::string store_name(thread_provider::kOffsetStoreName);
  if (!then.contains(store_name)) return;
  const bool whole = chance(rng, 0.5);
  if (whole) {
    put_back_tree(folder, then);
  } else {
    for (const std::string& name : {store_name, std::string("offsets.written")}) {
      if (then.contains(name)) std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << then.at(name);
      else fs::remove(folder / name);
    }
  }
  story << (whole ? "the backup folder" : "the offset store and its note") << " put back from after an earlier stop\n";
  auto journal = thread_provider::read_journal(h.home / thread_provider::kJournalName);
  ASSERT_TRUE(journal.has_value());
  const bool counts_fewer = store_batches(h.root / "older-store", then.at(store_name)) <
                            static_cast<std::int64_t>(journal->restore_batches.value_or(0));
  const Snapshot before = snapshot(h.home);
  const auto backups = testing::read_tree(folder);
  const std::string outcome = testing::outcome(h.recover());
  story << "recovery over it: " << outcome << "\n";
  if (counts_fewer) {
    EXPECT_EQ(outcome, kStoreRefusal) << "an older copy";
  }
  if (outcome == "ok") return;
  EXPECT_EQ(snapshot(h.home), before) << "a refused recovery changed the home";
  EXPECT_TRUE(fs::exists(h.home / thread_provider::kJournalName)) << "a refused recovery dropped its journal";
  EXPECT_EQ(testing::read_tree(folder), backups) << "a refused recovery changed its backups";
  put_back_tree(folder, right);
}

// ---- another program's tail rewrite ------------------------------------------------------------

// Sometimes, while a roll back is pending, another program cuts a conversation the journal rewrote
// whole at one of the turns the template holds and writes one line of its own. The recovery must
// refuse it, naming the conversation, and keep everything; with the file put back the chain goes on.
void rewrite_tail_elsewhere_sometimes(Rng& rng, Harness& h, const Model& start, std::ostream& story) {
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
  // The template's turns of that conversation, by their rows.
  std::int64_t last_template_row = 0;
  for (const auto& [rowid, row] : start.rows) last_template_row = std::max<std::int64_t>(last_template_row, std::stoll(rowid));
  std::size_t template_turns = 0;
  for (auto& r : Db(h.home / "thread_history_1.sqlite")
                     .rows("SELECT rowid FROM thread_turns WHERE thread_id=?1 AND rollout_byte_offset > 0", &id))
    template_turns += std::stoll(r.at(0)) <= last_template_row;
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

// ---- a reverted conversation ---------------------------------------------------------------------

// Sometimes the home holds a conversation Codex reverted: its first file with one to three turns,
// and the revision file its row names, whose header keeps the thread's id and names the first
// file as its history base, with none to three turns after the revert. The first file's rows stay
// under the thread's id; the revision's rows and progress go under the revision id, in its file.
// Codex may later revert it again, to a turn of the first file: a second revision file based on
// the first, which the row then names; the first revision drops out of the history and stays
// where it lies, with its rows.
int g_reverted = 0;      // chains with a reverted conversation, for the summary
int g_two_shapes = 0;    // of them, with one header padded by an earlier round trip and one not
int g_reverted_again = 0, g_again_pending = 0;  // reverted twice, and of those while a switch was pending

const std::string kReverted = "v0";
// Codex writes revision `n` of the conversation at minute 5n (the first file, 0, at minute 0).
std::string minute_of(int revision) { return (revision < 2 ? "0" : "") + std::to_string(revision * 5); }
fs::path reverted_file(const fs::path& home, int revision) {
  return home / "sessions/2025/02/03" /
         ("rollout-2025-02-03T00-" + minute_of(revision) + "-00-" + kReverted +
          (revision == 0 ? "" : "_rev" + std::to_string(revision)) + ".jsonl");
}

// The spaces a round trip leaves behind a provider's value in a header Codex wrote under
// `provider`: where the switch to the other side grows the header, a file padded so is patched
// in place and one without is rewritten.
std::string round_trip_padding(const std::string& own, const std::string& provider) {
  return std::string(std::max(own.size(), kRelayProvider.size()) - provider.size(), ' ');
}

std::string revision_header(const std::string& provider, const std::string& padding, const std::string& base,
                            int ordinal, std::size_t end_offset, int revision) {
  return R"({"timestamp":"2025-02-03T00:)" + minute_of(revision) + R"(:00.000Z","type":"session_meta","payload":{"id":")" + kReverted +
         R"(","cwd":"/w","source":"exec","model_provider":")" + provider + "\"" + padding +
         R"(,"history_mode":"paginated","history_base":{"thread_id":")" + base + R"(","end_ordinal_exclusive":)" +
         std::to_string(ordinal) + R"(,"end_byte_offset":)" + std::to_string(end_offset) + "}}}\n";
}

// Writes a file of the reverted conversation with `turns` turns behind `header`, its rows and
// progress under `key`; Codex's lines are numbered from `n` on. Returns the file's size.
std::size_t write_history_file(Rng& rng, const fs::path& home, Model& model, const fs::path& path,
                               const std::string& key, const std::string& header, std::size_t turns, int& n) {
  Db history(home / "thread_history_1.sqlite");
  std::string text = header;
  ThreadModel& thread = model.threads[key];
  for (std::size_t t = 0; t < turns; ++t) {
    const std::size_t start = text.size();
    text += codex_line(kReverted, 1000 + n++);
    if (chance(rng, 0.3)) text += codex_line(kReverted, 1000 + n++);
    history.run("INSERT INTO thread_turns VALUES (?1, " + std::to_string(start) + ", " + std::to_string(text.size()) +
                    ")",
                &key);
    const std::string rowid = history.rows("SELECT last_insert_rowid()").at(0).at(0);
    model.rows[rowid] = {start - header.size(), text.substr(start)};
  }
  std::ofstream(path, std::ios::binary) << text;
  history.run("INSERT INTO thread_history_projection_state VALUES (?1, " + std::to_string(text.size()) + ")", &key);
  thread.body = text.substr(header.size());
  thread.next = thread.body.size();
  return text.size();
}

// What the switches users make draw beyond the first explorer's: the app's batch size, header
// shapes and second reverts. All off for chains found before.
struct UserDraws {
  bool app_batch = false;
  bool pad_first = false, pad_revision = false;  // the reverted conversation's files, by a round trip
  bool revert_again_at_once = false;
  double revert_again = 0;  // the chance, after Codex acts between stops, of the second revert
  double between_batches = 0;  // the chance a stop at a step is moved to the end of a batch
  bool no_base = false;  // the revert goes to before the first turn: the revision has no history base
};

void revert_a_conversation_sometimes(Rng& rng, const fs::path& home, const std::string& own, const UserDraws& draws,
                                     Model& model, std::ostream& story) {
  if (!chance(rng, 0.3)) return;
  ++g_reverted;
  const std::string provider = config_provider(home), revision = "rev1";
  const fs::path first = reverted_file(home, 0), newest = reverted_file(home, 1);
  fs::create_directories(first.parent_path());
  int n = 0;
  const std::size_t base_turns = 1 + below(rng, 3), later_turns = below(rng, 4);
  const std::string padding = round_trip_padding(own, provider);
  const auto pad = [&](bool padded) { return padded ? padding : std::string(); };
  const std::size_t base_size = write_history_file(
      rng, home, model, first, kReverted,
      testing::session_header({.id = kReverted,
                               .provider = provider,
                               .shape = testing::HeaderShape::kTrailingSpaces,
                               .trailing_spaces = static_cast<int>(pad(draws.pad_first).size())}),
      base_turns, n);
  std::string header = revision_header(provider, pad(draws.pad_revision), kReverted, n + 1, base_size, 1);
  if (draws.no_base) {
    // Codex reverted to before the first turn: the revision continues no file, and the first
    // file lies outside the conversation's history with its rows.
    const std::size_t base = header.find(R"(,"history_base")");
    header.erase(base, header.rfind("}}}") - base + 1);
    model.dropped[kReverted] = {kReverted, first};
  }
  write_history_file(rng, home, model, newest, revision, header, later_turns, n);
  Db(home / "state_5.sqlite")
      .run("INSERT INTO threads VALUES (?1, '" + newest.string() + "', '" + provider + "')", &kReverted);
  model.revisions[kReverted] = revision;
  const bool two_shapes = !padding.empty() && draws.pad_first != draws.pad_revision;
  g_two_shapes += two_shapes;
  story << kReverted << " reverted under " << provider << (draws.no_base ? " to before its first turn" : "") << ": "
        << base_turns << " turn(s) before, " << later_turns << " in the revision " << revision;
  if (!padding.empty() && (draws.pad_first || draws.pad_revision))
    story << " (" << (draws.pad_first ? "the first file" : "") << (draws.pad_first && draws.pad_revision ? " and " : "")
          << (draws.pad_revision ? "the revision" : "") << " padded by a round trip)";
  story << "\n";
}

// Codex reverts the conversation reverted once again, to a line end of its first file, under the
// provider its row names now, and adds none to two turns; the first revision drops out of its
// history. Codex holds the thread's writer lock meanwhile.
void revert_again(Rng& rng, const fs::path& home, const std::string& own, Model& model, std::ostream& story) {
  const auto rows = thread_rows(home);
  const fs::path first = reverted_file(home, 0), dropped = reverted_file(home, 1), newest = reverted_file(home, 2);
  if (model.key_of(kReverted) != "rev1" || model.dropped.contains(kReverted) || !rows.contains(kReverted) ||
      rows.at(kReverted).path != dropped ||
      !fs::exists(first) || !fs::exists(dropped))
    return;
  Codex::Lock lock(home, kReverted);
  const std::string content = read_file(first);
  std::vector<std::size_t> line_ends;
  for (std::size_t at = content.find('\n'); at != std::string::npos; at = content.find('\n', at + 1))
    line_ends.push_back(at + 1);
  // The header's own line end is no turn. A power loss or an older copy put back can leave the
  // first file without a whole turn line, and Codex then has no turn of it to revert to.
  if (line_ends.size() < 2) return;
  const bool was_pending = pending(home);
  ++g_reverted_again;
  g_again_pending += was_pending;
  const std::size_t k = 1 + below(rng, line_ends.size() - 1);
  const std::string provider = rows.at(kReverted).provider;
  const std::string padding = chance(rng, 0.5) ? round_trip_padding(own, provider) : std::string();
  int n = 100;  // Codex's line numbers of this revision, apart from the first one's
  const std::size_t turns = below(rng, 3);
  write_history_file(rng, home, model, newest, "rev2",
                     revision_header(provider, padding, kReverted, static_cast<int>(k) + 1, line_ends[k], 2), turns, n);
  Db(home / "state_5.sqlite").run("UPDATE threads SET rollout_path='" + newest.string() + "' WHERE id=?1", &kReverted);
  model.revisions[kReverted] = "rev2";
  model.dropped["rev1"] = {kReverted, dropped};
  story << "  Codex reverts " << kReverted << " again under " << provider << ", to line " << k
        << " of its first file, and adds " << turns << " turn(s) in rev2" << (padding.empty() ? "" : " (padded)")
        << (was_pending ? ", while a switch is pending" : "") << "\n";
}

// ---- more shapes Codex writes ---------------------------------------------------------------------

// How many chains drew each, for the summary.
int g_no_base = 0, g_forks = 0, g_rows_from_older = 0, g_deleted = 0, g_reused = 0, g_second_files = 0;

const std::string kFork = "f0";
// Second files of a conversation's name: by path, the thread and the body they keep.
using SecondFiles = decltype(Expected::copies);

// Sometimes Codex forks a conversation at the start: the fork's file, under its own id, names as
// its history base the file of the conversation it was forked from (a plain conversation's, or the
// revision of the reverted one), and holds none to two turns of its own, its rows under its id.
void fork_a_conversation_sometimes(Rng& rng, const fs::path& home, Model& model, std::ostream& story) {
  if (!chance(rng, 0.3)) return;
  const auto rows = thread_rows(home);
  const bool from_revision = model.revisions.contains(kReverted) && chance(rng, 0.5);
  const std::string source = from_revision ? kReverted : "g2";
  if (!rows.contains(source) || !fs::exists(rows.at(source).path)) return;
  const std::string base = model.key_of(source);
  const std::string provider = config_provider(home);
  const std::string header = R"({"timestamp":"2025-02-04T00:00:00.000Z","type":"session_meta","payload":{"id":")" + kFork +
                             R"(","forked_from_id":")" + source + R"(","cwd":"/w","source":"exec","model_provider":")" +
                             provider + R"(","history_mode":"paginated","history_base":{"thread_id":")" + base +
                             R"(","end_ordinal_exclusive":9,"end_byte_offset":)" +
                             std::to_string(size_of(rows.at(source).path)) + "}}}\n";
  const fs::path path = home / "sessions/2025/02/04/rollout-2025-02-04T00-00-00-f0.jsonl";
  fs::create_directories(path.parent_path());
  int n = 500;
  const std::size_t turns = below(rng, 3);
  write_history_file(rng, home, model, path, kFork, header, turns, n);
  Db(home / "state_5.sqlite").run("INSERT INTO threads VALUES (?1, '" + path.string() + "', '" + provider + "')", &kFork);
  ++g_forks;
  story << kFork << " forked from " << source << " under " << provider << ", its base " << base << ", with " << turns
        << " turn(s)\n";
}

// Conversations whose files another one's history runs through, or that the shapes above keep
// track of: never deleted or given a second file.
bool shaped(const std::string& id) { return id == kReverted || id == kFork || id == "g2"; }

// Codex, listing conversations, takes the provider of the conversation reverted to before its
// first turn from its first file, which lies outside its history, and writes it into the row.
std::string row_from_older_file(const fs::path& home, const Model& model) {
  if (!model.dropped.contains(kReverted) || model.dropped.at(kReverted).second != reverted_file(home, 0)) return {};
  const auto rows = thread_rows(home);
  const fs::path first = reverted_file(home, 0);
  if (!rows.contains(kReverted) || !fs::exists(first)) return {};
  const std::string content = read_file(first);
  const auto header = nlohmann::json::parse(content.substr(0, content.find('\n')), nullptr, false);
  if (header.is_discarded()) return {};
  const std::string provider = header["payload"].value("model_provider", std::string());
  if (provider.empty() || provider == rows.at(kReverted).provider) return {};
  Db(home / "state_5.sqlite").run("UPDATE threads SET model_provider='" + provider + "' WHERE id=?1", &kReverted);
  ++g_rows_from_older;
  return "Codex lists and sets " + kReverted + "'s row from its first file: " + provider;
}

// Codex deletes a conversation: its file, its row and every turn and progress row under its id.
// Its turn rows' ids are implicit, so when they were the last ones Codex's next turns reuse them.
std::string delete_conversation(Rng& rng, Codex& codex, Model& model, const SecondFiles& copies) {
  const auto rows = thread_rows(codex.home);
  Db history(codex.home / "thread_history_1.sqlite");
  const auto last = history.rows("SELECT thread_id FROM thread_turns ORDER BY rowid DESC LIMIT 1");
  std::vector<std::string> ids;
  for (const auto& [id, row] : rows) {
    bool second_file = false;
    for (const auto& [path, copy] : copies) second_file = second_file || copy.first == id;
    if (!shaped(id) && !second_file && model.threads.contains(id) && fs::exists(row.path)) ids.push_back(id);
  }
  if (ids.empty()) return {};
  std::string id = pick(rng, ids);
  if (!last.empty() && std::find(ids.begin(), ids.end(), last[0][0]) != ids.end() && chance(rng, 0.6)) id = last[0][0];
  Codex::Lock lock(codex.home, id);
  const bool reused = !last.empty() && last[0][0] == id;
  for (auto& r : history.rows("SELECT rowid FROM thread_turns WHERE thread_id=?1", &id)) model.rows.erase(r.at(0));
  fs::remove(rows.at(id).path);
  Db(codex.home / "state_5.sqlite").run("DELETE FROM threads WHERE id=?1", &id);
  history.run("DELETE FROM thread_turns WHERE thread_id=?1", &id);
  history.run("DELETE FROM thread_history_projection_state WHERE thread_id=?1", &id);
  model.threads.erase(id);
  model.deleted.insert(id);
  codex.fresh.erase(id);
  if (codex.cut == id) codex.cut.clear();
  ++g_deleted;
  g_reused += reused;
  return "Codex deletes " + id + (reused ? " (its rows were the last: the next turns reuse their ids)" : "");
}

// A second file of a conversation's name in the other folder (the day folder or
// archived_sessions), as an archive or unarchive stopped between its copy and its removal leaves
// it: the same bytes, which nothing writes again.
std::string second_file(Rng& rng, const fs::path& home, const Model& model, SecondFiles& copies) {
  // While a switch is pending a file may be left half rewritten, and a copy of that no switch
  // can mend.
  if (pending(home)) return {};
  std::vector<std::string> ids;
  for (const auto& [id, row] : thread_rows(home))
    if (!shaped(id) && model.threads.contains(id) && fs::exists(row.path)) ids.push_back(id);
  if (ids.empty()) return {};
  const std::string id = pick(rng, ids);
  const fs::path path = thread_rows(home).at(id).path;
  const bool archived = path.native().find("/archived_sessions/") != std::string::npos;
  const fs::path copy = (archived ? home / "sessions/2025/02/01" : home / "archived_sessions") / path.filename();
  if (fs::exists(copy) || copies.contains(copy)) return {};
  fs::create_directories(copy.parent_path());
  fs::copy_file(path, copy);
  copies[copy] = {id, model.threads.at(id).body};
  ++g_second_files;
  return "a second file of " + id + "'s name in " + (archived ? "a day folder" : "archived_sessions");
}

// A switch or a recovery may refuse a conversation with a second file of its name, naming it:
// which of the two Codex reads is no switch's to guess. The user moves the second file away and
// the operation, tried again, must go through (or name the next). Returns whether there was one
// to move.
bool move_second_file_away(const std::string& outcome, SecondFiles& copies, std::ostream& story) {
  if (!outcome.starts_with("会话历史链接无效")) return false;
  for (auto it = copies.begin(); it != copies.end(); ++it) {
    // Named as one of two files of one name, or as the conversation's file.
    if (outcome.find(it->first.string()) == std::string::npos &&
        outcome.find("会话 " + it->second.first + "，") == std::string::npos)
      continue;
    story << "the user moves " << it->first.filename().string() << " from "
          << it->first.parent_path().filename().string() << " away\n";
    fs::remove(it->first);
    copies.erase(it);
    return true;
  }
  return false;
}

// Between stops, sometimes, some of those.
void codex_shapes(Rng& rng, Codex& codex, Model& model, SecondFiles& copies, std::ostream& story) {
  for (const auto& told : {chance(rng, 0.6) ? row_from_older_file(codex.home, model) : std::string(),
                           chance(rng, 0.3) ? delete_conversation(rng, codex, model, copies) : std::string(),
                           chance(rng, 0.15) ? second_file(rng, codex.home, model, copies) : std::string()})
    if (!told.empty()) story << "  " << told << "\n";
}

// ---- one chain --------------------------------------------------------------------------------

std::string switch_outcome(Harness& h, Scenario scenario) {
  if (scenario == Scenario::kWayBack) return testing::outcome(restore_own_account(h.home, kRelayProvider, "2"));
  return testing::outcome(write_config_pair(h.home, h.relay, kToken, "1"));
}

int failures() {
  const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int out = 0;
  for (int i = 0; i < result->total_part_count(); ++i) out += result->GetTestPartResult(i).failed();
  return out;
}

// The draws of a stream of its own, `tag`, of chain `index` of `seed`.
Rng stream(std::uint64_t seed, std::uint64_t index, std::optional<std::uint32_t> tag) {
  std::vector<std::uint32_t> words{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                                   static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(index >> 32)};
  if (tag) words.push_back(*tag);
  std::seed_seq seq(words.begin(), words.end());
  return Rng(seq);
}

UserDraws draw_users(Rng& rng) {
  UserDraws out;
  out.app_batch = chance(rng, 0.35);
  out.pad_first = chance(rng, 0.5);
  out.pad_revision = chance(rng, 0.5);
  out.revert_again_at_once = chance(rng, 0.2);
  out.revert_again = 0.3;
  out.between_batches = 0.3;
  return out;
}

// How many chains ran at the app's batch size, for the summary.
int g_app_batch = 0;

// Runs chain `index` of `seed`; the story of what it did goes to `story` as it goes.
// `reverts`: whether the chain may hold a reverted conversation, `users` whether it draws the
// switches users make (chains found before the explorer drew them replay without).
// `shapes`: whether it draws the shapes Codex writes beyond those (a revert to before the first
// turn, forks, rows set from an older file, deleted conversations, second files of one name).
void run_chain(std::uint64_t seed, std::uint64_t index, std::ostream& story, bool reverts = true, bool users = true,
               bool shapes = true) {
  const int before = failures();
  Rng rng = stream(seed, index, std::nullopt);
  // Draws added after the others come from streams of their own, so every chain draws what it
  // drew before they were added.
  Rng later = stream(seed, index, 1u), revert_rng = stream(seed, index, 4u), users_rng = stream(seed, index, 5u);
  Rng shapes_rng = stream(seed, index, 6u);
  UserDraws draws = users ? draw_users(users_rng) : UserDraws{};
  if (shapes) draws.no_base = chance(shapes_rng, 0.35);
  const std::string own = pick(rng, kOwnProviders);
  Setup& setup = setup_for(own, draws.app_batch);
  g_app_batch += draws.app_batch;
  Harness& h = *setup.harness;
  const Scenario start = chance(rng, 0.7) ? Scenario::kRelayWrite : Scenario::kWayBack;
  h.load(h.starts[start]);
  Model model = setup.models.at(start);
  Codex codex{h.home, model};
  const int stops = 1 + static_cast<int>(below(rng, 4));
  story << "own provider " << own << ", from the " << (start == Scenario::kRelayWrite ? "own" : "relay") << " setup, "
        << stops << " stop(s)" << (draws.app_batch ? ", every thread in one batch" : "") << "\n";
  OlderStores older;
  OlderFolders older_folders;
  if (reverts) revert_a_conversation_sometimes(revert_rng, h.home, own, draws, model, story);
  g_no_base += model.dropped.contains(kReverted);
  if (draws.revert_again_at_once) revert_again(users_rng, h.home, own, model, story);
  if (shapes) fork_a_conversation_sometimes(shapes_rng, h.home, model, story);
  SecondFiles second_files;
  OlderCopies copies;
  for (int i = 0; i < stops; ++i) {
    codex.act(rng, story);
    if (shapes) codex_shapes(shapes_rng, codex, model, second_files, story);
    if (chance(users_rng, draws.revert_again)) revert_again(users_rng, h.home, own, model, story);
    copy_conversations_aside(later, h.home, model, copies);
    Stop stop = draw_stop(rng, setup, h.home, codex.started);
    at_a_batch_end(users_rng, draws.between_batches, setup, stop);
    story << "stop " << i + 1 << ": " << describe(stop) << "\n    " << run_stop(h, stop, codex.cut, codex.fresh)
          << "\n";
    codex.fresh.clear();
    remember_store(h.home, older);
    remember_folder(h.home, older_folders);
  }
  codex.act(rng, story);
  if (shapes) codex_shapes(shapes_rng, codex, model, second_files, story);
  if (chance(users_rng, draws.revert_again)) revert_again(users_rng, h.home, own, model, story);
  copy_conversations_sometimes(rng, h.home, story);
  put_back_older_copies(later, h, model, copies, story);
  if (failures() != before) return;
  damage_store(rng, h, older, story);
  take_a_way_out(rng, h, story);
  if (failures() != before) return;
  put_back_older_backups(rng, h, older_folders, story);
  if (failures() != before) return;
  rewrite_tail_elsewhere_sometimes(rng, h, setup.models.at(start), story);
  if (failures() != before) return;
  Expected expected = model.expected();
  expected.copies = second_files;
  for (int round = 0; round < 2; ++round) {
    std::string outcome = testing::outcome(h.recover());
    story << "recovery " << round + 1 << ": " << outcome << "\n";
    while (move_second_file_away(outcome, expected.copies, story)) {
      outcome = testing::outcome(h.recover());
      story << "recovery " << round + 1 << " again: " << outcome << "\n";
    }
    ASSERT_EQ(outcome, "ok") << "recovery " << round + 1;
  }
  check_invariants(h.home, expected, "after the recoveries", own);
  if (failures() != before) return;
  const bool at_relay = config_provider(h.home) == kRelayProvider;
  for (Scenario scenario : at_relay ? std::vector{Scenario::kWayBack, Scenario::kRelayWrite}
                                    : std::vector{Scenario::kRelayWrite, Scenario::kWayBack}) {
    std::string outcome = switch_outcome(h, scenario);
    story << kScenarioNames[static_cast<int>(scenario)] << ": " << outcome << "\n";
    while (move_second_file_away(outcome, expected.copies, story)) {
      outcome = switch_outcome(h, scenario);
      story << kScenarioNames[static_cast<int>(scenario)] << " again: " << outcome << "\n";
    }
    EXPECT_EQ(outcome, "ok") << kScenarioNames[static_cast<int>(scenario)];
    check_invariants(h.home, expected, std::string("after the ") + kScenarioNames[static_cast<int>(scenario)], own);
  }
}

// A chain that crashes the test process (the recoveries and the last switches run in it) still
// says how to replay it.
std::string g_replay;
void tell_replay() { [[maybe_unused]] auto n = ::write(2, g_replay.data(), g_replay.size()); }
void on_crash(int signal) {
  tell_replay();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

TEST(SwitchExplorer, RandomChainsOfStopsKeepEveryConversation) {
  std::uint64_t seed = 0;
  if (auto given = env("OXTAVEN_EXPLORER_SEED")) seed = std::stoull(*given);
  else seed = (std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  const auto only = env("OXTAVEN_EXPLORER_CHAIN");
  const double seconds = std::stod(env("OXTAVEN_EXPLORER_SECONDS").value_or("60"));
  const bool keep_going = env("OXTAVEN_EXPLORER_KEEP_GOING") == "1";
  std::cout << "explorer seed " << seed << " (replay: OXTAVEN_EXPLORER_SEED=" << seed << ")" << std::endl;
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(signal, on_crash);
#if defined(OXTAVEN_SANITIZER_RUNTIME)
  __sanitizer_set_death_callback(tell_replay);
#endif

  const auto begin = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
  std::uint64_t chains = 0, failed = 0;
  double app_seconds = 0, small_seconds = 0;  // spent in the chains of each batch size
  for (std::uint64_t index = only ? std::stoull(*only) : 0;; ++index) {
    if (!only && elapsed() >= seconds) break;
    std::ostringstream story;
    g_replay = "\ncrashed in chain " + std::to_string(index) + " of seed " + std::to_string(seed) +
               "; replay: OXTAVEN_EXPLORER_SEED=" + std::to_string(seed) +
               " OXTAVEN_EXPLORER_CHAIN=" + std::to_string(index) + "\n";
    const int before = failures(), app_before = g_app_batch;
    const double started = elapsed();
    {
      SCOPED_TRACE("seed " + std::to_string(seed) + " chain " + std::to_string(index));
      run_chain(seed, index, story);
    }
    (g_app_batch != app_before ? app_seconds : small_seconds) += elapsed() - started;
    ++chains;
    if (only && failures() == before) std::cout << "chain " << index << " of seed " << seed << ":\n" << story.str();
    if (failures() != before) {
      ++failed;
      std::cout << "FAILED chain " << index << " of seed " << seed << ":\n"
                << story.str() << "replay: OXTAVEN_EXPLORER_SEED=" << seed << " OXTAVEN_EXPLORER_CHAIN=" << index
                << std::endl;
      if (!keep_going) break;
    }
    if (only) break;
  }
  std::cout << chains << " chain(s) in " << elapsed() << " s, " << failed << " failed; " << g_damaged
            << " with a damaged offset store, " << g_refused << " of them refused; " << g_put_back
            << " with conversations put back from older copies, " << g_shorter << " of them shorter; " << g_reverted
            << " with a reverted conversation, " << g_two_shapes << " of them with headers of two shapes, "
            << g_reverted_again << " reverted again (" << g_again_pending << " while a switch was pending); "
            << g_app_batch << " at the app's batch size; " << g_batch_ends << " stop(s) at a batch's end; "
            << g_no_base << " reverted to before the first turn, " << g_forks << " forks, " << g_rows_from_older
            << " rows set from an older file, " << g_deleted << " deleted (" << g_reused << " with their row ids reused), "
            << g_second_files << " second files of one name" << std::endl;
  const auto each = [](double seconds, std::uint64_t n) { return n == 0 ? 0.0 : seconds / static_cast<double>(n); };
  std::cout << "seconds per chain: " << each(app_seconds, g_app_batch) << " at the app's batch size, "
            << each(small_seconds, chains - g_app_batch) << " in small batches" << std::endl;
}

// Chains the explorer once failed, one or more of each kind of fault, replayed every run.
struct KnownChain {
  std::uint64_t seed, index;
  const char* fault;
  bool reverts = false;  // found once the explorer drew reverted conversations
  bool users = false;    // found once it drew the switches users make
  bool shapes = false;   // found once it drew the further shapes Codex writes
};
const KnownChain kKnownChains[] = {
    {5383195896882640447ull, 1278, "the zeros of Codex's lost page behind a torn line dropped"},
    {1603655507631057978ull, 1714, "the way out of a lost store calling Codex's own file another program's"},
    {8754701847231055083ull, 1531, "another program's line over a cut tail taken for Codex's append"},
    {5665628199142581300ull, 436,
     "the progress row left behind a line Codex appended, as long as the lost one, after a stopped restore"},
    {90408932657707883ull, 193,
     "a row Codex appended over the place of a lost line put on that line, restored in front of it, "
     "without the store"},
    {9129063800773608471ull, 932,
     "an earlier file of a reverted conversation taken for the revision file, whose header a cut rewrite tore",
     true},
    {10180936016823813914ull, 23057,
     "a page Codex lost behind a stopped restore, as long as the region the restore grew into, dropped with it"},
    {778, 31,
     "every thread in one batch, a reverted conversation's two patched files: the earlier file's patch reopening the "
     "revision file by the thread and refusing it as in use",
     true, true},
    {778, 35,
     "a second revert to a turn of the first file while a switch is pending: the dropped revision looked up by the "
     "thread's row, and Codex's newest file named as another program's",
     true, true},
    {7086559030269602423ull, 3096,
     "a second revert drawn over a first file a power loss left without a whole turn line", true, true},
    {8021671060435934548ull, 450,
     "a dropped revision's row and progress over a page Codex lost left at the relay header's offsets after the way "
     "out of a lost store",
     true, true},
    {14592771605452012488ull, 12, "a conversation reverted to before its first turn: its first file left behind", true,
     true, true},
    {7744003491192197445ull, 61,
     "Codex set the row of a conversation reverted to before its first turn from the first file a relay write left "
     "behind: the conversation stranded under the own provider",
     true, true, true},
    {16857464686111017921ull, 84,
     "Codex set that row from the first file while a relay write was pending: the roll back took the row's provider "
     "for the revision's state and left its turns twice",
     true, true, true},
    {9711247879466638291ull, 1, "a second file of a conversation's name in a day folder left at the own provider", true,
     true, true},
    {15970453228024802048ull, 1807,
     "Codex set a reverted conversation's row from its first file while a roll back's rewrite of the revision was "
     "cut before its length: the revision's rows, still at the relay header's offsets, taken for the own provider's",
     true, true, true},
    {15970453228024802048ull, 940,
     "Codex set that row from the first file behind a relay write cut inside its rewrites, then a roll back stopped "
     "twice",
     true, true, true},
};

class SwitchExplorerKnown : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SwitchExplorerKnown, ChainEndsWithEveryInvariant) {
  const KnownChain& known = kKnownChains[GetParam()];
  SCOPED_TRACE(std::string(known.fault) + ": OXTAVEN_EXPLORER_SEED=" + std::to_string(known.seed) +
               " OXTAVEN_EXPLORER_CHAIN=" + std::to_string(known.index));
  std::ostringstream story;
  run_chain(known.seed, known.index, story, known.reverts, known.users, known.shapes);
  if (HasFailure()) std::cout << story.str();
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchExplorerKnown, ::testing::Range<std::size_t>(0, std::size(kKnownChains)));

}  // namespace
}  // namespace oxtaven::switch_crash
