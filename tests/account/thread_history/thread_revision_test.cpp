// Conversations Codex reverted: the thread's row names the newest rollout file, whose header
// names the file it continues as its history base; each file's turn rows go under its own id
// (the thread's for the first file, the revision's for a later one) and count in that file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <functional>

#include "account/thread_history/offset_store.h"
#include "account/thread_history/thread_fixture.h"
#include "account/thread_history/thread_history_db.h"
#include "account/thread_history/thread_journal.h"
#include "account/thread_history/thread_migration.h"
#include "account/thread_history/thread_test_hooks.h"
#include "base/descriptor_limit.h"
#include "support/temp_dir.h"

namespace oxtaven::thread_provider {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string outcome(const Status& s) { return s ? "ok" : s.error(); }

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string header_of(const fs::path& path) {
  std::string all = read_all(path);
  return all.substr(0, all.find('\n') + 1);
}

// A revision file as Codex writes it: its header names the file it continues (none when
// `base_key` is empty: a revert to before the first turn), then `turns`
// turns of two lines each; the rows of those turns go under `key`. `pad` spaces follow the
// provider, as a round trip through a longer provider leaves them.
fs::path write_revision(const fs::path& home, const fs::path& folder, std::string_view thread, std::string_view key,
                        std::string_view base_key, std::string_view provider, std::size_t turns,
                        std::size_t pad = 0) {
  const fs::path path = folder / ("rollout-2025-01-02T03-05-00-" + std::string(thread) + "_" + std::string(key) + ".jsonl");
  std::string text = R"({"timestamp":"2025-01-02T03:05:00.000Z","ordinal":5,"type":"session_meta","payload":{"id":")" +
                     std::string(thread) + R"(","cwd":"/w","source":"exec","model_provider":")" + std::string(provider) +
                     "\"" + std::string(pad, ' ') + R"(,"history_mode":"paginated")" +
                     (base_key.empty() ? std::string("}}")
                                       : R"(,"history_base":{"thread_id":")" + std::string(base_key) +
                                             R"(","end_ordinal_exclusive":5,"end_byte_offset":200}}})") +
                     "\n";
  testing::write_rollout(home, path, thread, key, std::move(text), turns);
  return path;
}

OffsetSnapshot rows_of(const fs::path& home, std::string_view key) {
  auto index = prepare_index(home, {}, false);
  EXPECT_TRUE(index && *index);
  if (!index || !*index) return {};
  auto rows = snapshot_offsets((*index)->db, key);
  EXPECT_TRUE(rows.has_value());
  return rows ? *rows : OffsetSnapshot{};
}

// Every turn row of `key` starts a line of `file` and ends one, and its progress stands at a
// line end; rows there must be.
void expect_rows_on_lines(const fs::path& home, std::string_view key, const fs::path& file) {
  const std::string bytes = read_all(file);
  const OffsetSnapshot rows = rows_of(home, key);
  ASSERT_FALSE(rows.turns.empty()) << key;
  for (const auto& turn : rows.turns) {
    if (turn.start && *turn.start > 0) {
      const auto start = static_cast<std::size_t>(*turn.start);
      ASSERT_LT(start, bytes.size()) << key;
      EXPECT_TRUE(bytes[start] == '{' && bytes[start - 1] == '\n') << key << " turn at " << start;
    }
    if (turn.end && *turn.end > 0) {
      const auto end = static_cast<std::size_t>(*turn.end);
      EXPECT_TRUE(end <= bytes.size() && bytes[end - 1] == '\n') << key << " turn ending at " << end;
    }
  }
  for (const auto& projection : rows.projections)
    EXPECT_EQ(static_cast<std::size_t>(*projection.next), bytes.size()) << key;
}

std::string provider_of(const fs::path& home, std::string_view thread) {
  auto index = prepare_index(home, {}, false);
  if (!index || !*index) return "no index";
  auto provider = provider_of_thread((*index)->db, thread);
  return provider ? *provider : provider.error();
}

constexpr std::string_view kFrom = "openai";
constexpr std::string_view kTo = "Oxtaven-relay";  // longer: every header grows

struct Reverted {
  fs::path base, revision;
};

// A thread of three turns, reverted to its first, with two turns after the revert; beside it an
// ordinary thread.
Reverted reverted_home(const fs::path& home) {
  testing::HomeSpec spec;
  spec.threads = {{.id = "t-rev", .provider = std::string(kFrom), .turns = 3},
                  {.id = "t-plain", .provider = std::string(kFrom)}};
  auto paths = testing::make_codex_home(home, spec);
  Reverted out{paths[0], {}};
  out.revision = write_revision(home, paths[0].parent_path(), "t-rev", "r-1", "t-rev", kFrom, 2);
  return out;
}

// A home whose one conversation, t-rev (two turns), was reverted to before its first turn: its
// first file as `base`, and the revision of one turn Codex began with no history base.
Reverted reverted_before_its_first_turn(const fs::path& home) {
  testing::HomeSpec spec;
  spec.threads = {{.id = "t-rev", .provider = std::string(kFrom), .turns = 2}};
  const fs::path first = testing::make_codex_home(home, spec)[0];
  return {first, write_revision(home, first.parent_path(), "t-rev", "r-1", "", kFrom, 1)};
}

TEST(ReversionHistory, ASwitchRewritesEveryFileAndShiftsEachRowInItsOwnFile) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    TempDir dir;
    const fs::path home = dir.path();
    const Reverted files = reverted_home(home);
    const auto before = testing::capture(home);
    ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
    ASSERT_EQ(outcome(finish(home, commit)), "ok");
    if (!commit) {
      EXPECT_EQ(testing::capture(home), before);
      continue;
    }
    EXPECT_EQ(provider_of(home, "t-rev"), kTo);
    for (const fs::path& file : {files.base, files.revision})
      EXPECT_NE(header_of(file).find(std::string(kTo)), std::string::npos) << file;
    expect_rows_on_lines(home, "t-rev", files.base);
    expect_rows_on_lines(home, "r-1", files.revision);
  }
}

#ifdef OXTAVEN_TEST_HOOKS
// A switch killed at each step of its reverted conversation and then rolled back leaves every
// file, row and offset as they were; one killed once its rows committed and then kept has every
// file rewritten and each row on its own file's lines.
TEST(ReversionHistory, AKilledSwitchIsRecoveredWholeAtEveryStep) {
  const auto kill_at = [](const fs::path& home, std::string_view at) {
    return testing::run_in_child([&] {
      test_hooks::set_step_hook([&](std::string_view step) {
        if (step == at) ::_exit(9);
      });
      (void)migrate(home, kFrom, kTo, "s");
      ::_exit(0);
    });
  };
  for (std::string_view at : {"backup", "journal", "rewrite", "row", "shift", "committed"}) {
    SCOPED_TRACE(at);
    TempDir dir;
    const fs::path home = dir.path();
    reverted_home(home);
    const auto before = testing::capture(home);
    EXPECT_EQ(kill_at(home, at), 9);
    EXPECT_EQ(outcome(finish(home, false)), "ok");
    EXPECT_EQ(testing::capture(home), before);
  }
  TempDir dir;
  const fs::path home = dir.path();
  const Reverted files = reverted_home(home);
  EXPECT_EQ(kill_at(home, "committed"), 9);
  EXPECT_EQ(outcome(finish(home, true)), "ok");
  for (const fs::path& file : {files.base, files.revision})
    EXPECT_NE(header_of(file).find(std::string(kTo)), std::string::npos) << file;
  expect_rows_on_lines(home, "t-rev", files.base);
  expect_rows_on_lines(home, "r-1", files.revision);
}
#endif

// Codex reverts the conversation again while the switch is pending: the new revision file names
// the new provider and continues the file the switch rewrote. Every recovery goes through.
TEST(ReversionHistory, ARevertWhileTheSwitchIsPendingIsRolledBackWithIt) {
  TempDir dir;
  const fs::path home = dir.path();
  const Reverted files = reverted_home(home);
  ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
  const fs::path newest = write_revision(home, files.revision.parent_path(), "t-rev", "r-2", "r-1", kTo, 1);

  ASSERT_EQ(outcome(finish(home, false)), "ok");
  EXPECT_FALSE(fs::exists(home / kJournalName));
  EXPECT_EQ(provider_of(home, "t-rev"), kFrom);
  for (const fs::path& file : {files.base, files.revision, newest}) {
    EXPECT_NE(header_of(file).find("\"model_provider\":\"openai\""), std::string::npos) << file;
    EXPECT_EQ(header_of(file).find(std::string(kTo)), std::string::npos) << file;
  }
  expect_rows_on_lines(home, "t-rev", files.base);
  expect_rows_on_lines(home, "r-1", files.revision);
  expect_rows_on_lines(home, "r-2", newest);
}

// The way out of a lost store: rows of the current file may be handed back (Codex derives them
// again from it), but never those of an earlier file, which Codex never reads again.
TEST(ReversionHistory, TheWayOutOfALostStoreKeepsTheRowsOfEarlierFiles) {
  TempDir dir;
  const fs::path home = dir.path();
  const Reverted files = reverted_home(home);
  const OffsetSnapshot base_rows = rows_of(home, "t-rev");
  const auto before = testing::capture(home);
  ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
  auto journal = read_journal(home / kJournalName);
  ASSERT_TRUE(journal && journal->temporary_backups);
  fs::remove(*journal->temporary_backups / kOffsetStoreName);

  EXPECT_NE(outcome(finish(home, false)), "ok");  // refused once, noted
  ASSERT_EQ(outcome(finish(home, false)), "ok");
  EXPECT_EQ(rows_of(home, "t-rev"), base_rows);
  EXPECT_EQ(testing::capture(home), before);
}

// A reverted conversation whose files take the new provider in any mix of forms: each header
// grows (the file is rewritten whole) or keeps its length (it is patched in place), whatever the
// other files of the history do.
enum class Reverts {
  kOnce,
  kTwice,         // the newest revision continues the first revision
  kTwiceToFirst,  // the newest revision continues the first file: the first revision left the history
};
struct Mix {
  const char* name;
  std::string_view to;
  std::size_t base_pad, revision_pad;  // spaces behind the provider of the first file, the newest one
  Reverts reverts = Reverts::kOnce;
};
constexpr Mix kMixes[] = {
    {"every file grows", kTo, 0, 0},
    {"first patched, revision grows", kTo, 7, 0},
    {"first grows, revision patched", kTo, 0, 7},
    {"every file patched", kTo, 7, 7},
    {"shorter provider", "oai", 0, 0},
    {"provider of equal length", "abcdef", 0, 0},
    {"twice, first patched", kTo, 7, 0, Reverts::kTwice},
    {"twice, newest patched", kTo, 0, 7, Reverts::kTwice},
    {"twice, shorter provider", "oai", 0, 0, Reverts::kTwice},
    {"twice to the first file, first patched", kTo, 7, 0, Reverts::kTwiceToFirst},
    {"twice to the first file, shorter provider", "oai", 0, 0, Reverts::kTwiceToFirst},
};

// The files of a thread's history with the id each file's rows go under, oldest first.
using HistoryFiles = std::vector<std::pair<std::string, fs::path>>;

// "t-rev" reverted as `mix` says, first in the index, then `fillers` ordinary threads whose
// headers grow and as many whose headers keep their length.
HistoryFiles mixed_home(const fs::path& home, const Mix& mix, std::size_t fillers) {
  testing::HomeSpec spec;
  spec.threads.push_back({.id = "t-rev",
                          .provider = std::string(kFrom),
                          .shape = mix.base_pad ? testing::HeaderShape::kTrailingSpaces : testing::HeaderShape::kCompact,
                          .trailing_spaces = static_cast<int>(mix.base_pad),
                          .turns = 3});
  for (std::size_t i = 0; i < fillers; ++i) {
    spec.threads.push_back({.id = "t-grows-" + std::to_string(i), .provider = std::string(kFrom)});
    spec.threads.push_back({.id = "t-keeps-" + std::to_string(i),
                            .provider = std::string(kFrom),
                            .shape = testing::HeaderShape::kTrailingSpaces,
                            .trailing_spaces = 7});
  }
  const fs::path base = testing::make_codex_home(home, spec)[0];
  HistoryFiles files{{"t-rev", base}};
  const bool once = mix.reverts == Reverts::kOnce;
  files.emplace_back("r-1", write_revision(home, base.parent_path(), "t-rev", "r-1", "t-rev", kFrom, 2,
                                           once ? mix.revision_pad : 0));
  if (once) return files;
  const bool to_first = mix.reverts == Reverts::kTwiceToFirst;
  const fs::path newest = write_revision(home, base.parent_path(), "t-rev", "r-2", to_first ? "t-rev" : "r-1", kFrom,
                                         1, mix.revision_pad);
  if (to_first) files.pop_back();  // no longer in the history: it stays as it is
  files.emplace_back("r-2", newest);
  return files;
}

// Every file of the history names `provider`, and so does the thread's row; each file's rows lie
// on its own lines.
void expect_history(const fs::path& home, const HistoryFiles& files, std::string_view provider) {
  EXPECT_EQ(provider_of(home, "t-rev"), provider);
  for (const auto& [key, file] : files) {
    EXPECT_NE(header_of(file).find("\"model_provider\":" + json_string(provider)), std::string::npos) << file;
    expect_rows_on_lines(home, key, file);
  }
}

TEST(ReversionHistory, EveryMixOfFormsSwitchesBothWaysAndRollsBack) {
  for (const Mix& mix : kMixes) {
    SCOPED_TRACE(mix.name);
    TempDir dir;
    const fs::path home = dir.path();
    const HistoryFiles files = mixed_home(home, mix, 1);
    const auto before = testing::capture(home);
    ASSERT_EQ(outcome(migrate(home, kFrom, mix.to, "s")), "ok");
    ASSERT_EQ(outcome(finish(home, false)), "ok");
    EXPECT_EQ(testing::capture(home), before);
    // There, back (the first file's header now has room to spare) and there again.
    for (auto [from, to] : {std::pair{kFrom, mix.to}, std::pair{mix.to, kFrom}, std::pair{kFrom, mix.to}}) {
      SCOPED_TRACE(to);
      ASSERT_EQ(outcome(migrate(home, from, to, "s")), "ok");
      ASSERT_EQ(outcome(finish(home, true)), "ok");
      expect_history(home, files, to);
    }
  }
}

// Codex reverts the conversation again while the switch is pending, to a turn of its first file:
// the newest revision continues the first file, and the revision the switch found drops out of
// the history. It is Codex's own file, put back where it lies; every later switch goes through.
TEST(ReversionHistory, ASecondRevertToTheFirstFileWhileTheSwitchIsPendingIsRolledBack) {
  for (std::size_t revision_pad : {0, 7}) {
    SCOPED_TRACE(revision_pad);
    TempDir dir;
    const fs::path home = dir.path();
    const HistoryFiles files = mixed_home(home, {"", kTo, 0, revision_pad}, 1);
    ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
    const fs::path newest = write_revision(home, files[0].second.parent_path(), "t-rev", "r-2", "t-rev", kTo, 1);

    ASSERT_EQ(outcome(finish(home, false)), "ok");
    EXPECT_FALSE(fs::exists(home / kJournalName));
    expect_history(home, {files[0], files[1], {"r-2", newest}}, kFrom);
    const HistoryFiles history{files[0], {"r-2", newest}};
    for (auto [from, to] : {std::pair{kFrom, kTo}, std::pair{kTo, kFrom}}) {
      SCOPED_TRACE(to);
      ASSERT_EQ(outcome(migrate(home, from, to, "s")), "ok");
      ASSERT_EQ(outcome(finish(home, true)), "ok");
      expect_history(home, history, to);
    }
  }
}

#ifdef OXTAVEN_TEST_HOOKS
// With room for four threads' writer locks at a time, the reverted conversation's files meet
// other threads' in between: whether the switch went through its batches and was rolled back,
// was stopped between two of them and rolled back, or was kept and then taken back the same way,
// every file's rows and the thread's row end as they should.
TEST(ReversionHistory, EveryMixGoesThroughBatchesOfLocks) {
  const auto in_small_batches = [](const std::function<int()>& body) {
    return testing::run_in_child([&] {
      const rlim_t open = descriptor_limit::open_count().value_or(0);
      const rlimit limits{open + 80, open + 80};  // batches of four or five threads
      if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) ::_exit(3);
      ::_exit(body());
    });
  };
  const auto status = [](const Status& s) {
    if (!s) std::fprintf(stderr, "%s\n", s.error().c_str());
    return s ? 0 : 1;
  };
  for (const Mix& mix : kMixes) {
    for (bool stopped : {false, true}) {
      SCOPED_TRACE(std::string(mix.name) + (stopped ? ", stopped between batches" : ""));
      TempDir dir;
      const fs::path home = dir.path();
      const HistoryFiles files = mixed_home(home, mix, 5);
      const auto before = testing::capture(home);
      EXPECT_EQ(in_small_batches([&] {
                  int commits = 0;
                  test_hooks::set_step_hook([&](std::string_view step) {
                    if (stopped && step == "committed" && ++commits == 1) ::_exit(9);
                  });
                  return status(migrate(home, kFrom, mix.to, "s"));
                }),
                stopped ? 9 : 0);
      EXPECT_EQ(in_small_batches([&] { return status(finish(home, false)); }), 0);
      EXPECT_EQ(testing::capture(home), before);
      if (stopped) continue;
      for (auto [from, to] : {std::pair{kFrom, mix.to}, std::pair{mix.to, kFrom}}) {
        EXPECT_EQ(in_small_batches([&, from = from, to = to] {
                    auto r = migrate(home, from, to, "s");
                    return status(r ? finish(home, true) : r);
                  }),
                  0);
        expect_history(home, files, to);
      }
    }
  }
}
#endif

// A conversation reverted to before its first turn: Codex begins a revision that names no history
// base, so the first file lies outside the chain. Every file named for the conversation moves
// with it, both ways, and a roll back puts every one back.
TEST(ReversionHistory, AFileOutsideTheChainMovesWithTheConversation) {
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit);
    TempDir dir;
    const fs::path home = dir.path();
    const auto [first, revision] = reverted_before_its_first_turn(home);
    const auto before = testing::capture(home);
    ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
    ASSERT_EQ(outcome(finish(home, commit)), "ok");
    if (!commit) {
      EXPECT_EQ(testing::capture(home), before);
      continue;
    }
    for (const auto& [to, from] : {std::pair{kTo, kFrom}, std::pair{kFrom, kTo}}) {
      EXPECT_EQ(provider_of(home, "t-rev"), to);
      for (const fs::path& file : {first, revision})
        EXPECT_NE(header_of(file).find("\"" + std::string(to) + "\""), std::string::npos) << file;
      expect_rows_on_lines(home, "t-rev", first);
      expect_rows_on_lines(home, "r-1", revision);
      ASSERT_EQ(outcome(migrate(home, to, from, "s")), "ok");  // and back
      ASSERT_EQ(outcome(finish(home, true)), "ok");
    }
  }
}

// Codex starts a conversation under the new provider while the switch is pending and reverts it
// to before its first turn: the roll back takes both of its files back with its row.
TEST(ReversionHistory, TheRollBackTakesBackEveryFileOfAConversationStartedMeanwhile) {
  TempDir dir;
  const fs::path home = dir.path();
  testing::HomeSpec spec;
  spec.threads = {{.id = "t-old", .provider = std::string(kFrom)}};
  const fs::path folder = testing::make_codex_home(home, spec)[0].parent_path();
  ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
  const fs::path first = folder / "rollout-2025-01-02T03-06-00-t-new.jsonl";
  std::ofstream(first, std::ios::binary)
      << R"({"type":"session_meta","payload":{"id":"t-new","cwd":"/w","model_provider":")" << kTo << "\"}}\n"
      << R"({"type":"event_msg","payload":{"type":"task_started"}})" << "\n";
  testing::exec_sql(home / "state_5.sqlite", "INSERT INTO threads (id, rollout_path, model_provider) VALUES ('t-new', '" +
                                                 first.string() + "', '" + std::string(kTo) + "')");
  const fs::path revision = write_revision(home, folder, "t-new", "r-new", "", kTo, 1);
  ASSERT_EQ(outcome(finish(home, false)), "ok");
  EXPECT_EQ(provider_of(home, "t-new"), kFrom);
  for (const fs::path& file : {first, revision})
    EXPECT_NE(header_of(file).find("\"" + std::string(kFrom) + "\""), std::string::npos) << file;
  expect_rows_on_lines(home, "r-new", revision);
}

// A home an older switch left with the first file of such a conversation behind, whose row Codex
// then set from that file (as it does when it lists conversations): the revision names the other
// provider than the row. Every switch, its roll back, and the roll back of one Codex set the row
// of again while it was pending, go through and leave every file agreeing with the row.
TEST(ReversionHistory, ARowCodexSetFromAnOlderFileGoesThroughEverySwitch) {
  TempDir dir;
  const fs::path home = dir.path();
  const auto [first, revision] = reverted_before_its_first_turn(home);
  const auto codex_sets_row = [&](std::string_view provider) {
    testing::exec_sql(home / "state_5.sqlite",
                      "UPDATE threads SET model_provider = '" + std::string(provider) + "' WHERE id = 't-rev'");
  };
  const auto agree = [&](std::string_view provider) {
    EXPECT_EQ(provider_of(home, "t-rev"), provider);
    for (const fs::path& file : {first, revision})
      EXPECT_NE(header_of(file).find("\"" + std::string(provider) + "\""), std::string::npos) << file;
    expect_rows_on_lines(home, "t-rev", first);
    expect_rows_on_lines(home, "r-1", revision);
  };
  // The older switch moved the revision only.
  const fs::path aside = home / "aside.jsonl";
  fs::rename(first, aside);
  ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
  ASSERT_EQ(outcome(finish(home, true)), "ok");
  fs::rename(aside, first);
  codex_sets_row(kFrom);

  // Rolled back, the revision the row's provider disagreed with is taken back with the others (a
  // file of the conversation that names `to` while the switch is pending): every file agrees.
  ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
  ASSERT_EQ(outcome(finish(home, false)), "ok");
  agree(kFrom);
  ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
  ASSERT_EQ(outcome(finish(home, true)), "ok");
  agree(kTo);

  // Pending, Codex sets the row to the provider being left: the roll back tells each file's
  // state from its bytes, so no row ends past its file's end.
  for (bool rows_set : {false, true}) {
    SCOPED_TRACE(rows_set);
    ASSERT_EQ(outcome(migrate(home, kTo, kFrom, "s")), "ok");
    codex_sets_row(kTo);
    ASSERT_EQ(outcome(finish(home, false)), "ok");
    agree(kTo);
    ASSERT_EQ(outcome(migrate(home, kTo, kFrom, "s")), "ok");
    ASSERT_EQ(outcome(finish(home, true)), "ok");
    ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
    codex_sets_row(kFrom);
    ASSERT_EQ(outcome(finish(home, false)), "ok");
    agree(kFrom);
    ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
    ASSERT_EQ(outcome(finish(home, true)), "ok");
    agree(kTo);
  }
}

// The roll back tells each rewritten file's state from its bytes and the rows the migration saw,
// never from the thread's row, which Codex sets from an older file of the conversation: whether
// the switch's batch committed or was stopped after its files were written, whichever provider
// Codex wrote into the row, every row ends on its file's lines and the progress at its end.
TEST(ReversionHistory, TheRollBackTellsAFilesStateFromItsBytesNotFromTheRow) {
  for (bool committed : {true, false}) {
#ifndef OXTAVEN_TEST_HOOKS
    if (!committed) continue;
#endif
    for (std::string_view row : {kFrom, kTo}) {
      SCOPED_TRACE(std::string(committed ? "committed, row " : "stopped, row ") + std::string(row));
      TempDir dir;
      const fs::path home = dir.path();
      testing::HomeSpec spec;
      spec.threads = {{.id = "t-one", .provider = std::string(kFrom), .turns = 3}};
      const fs::path file = testing::make_codex_home(home, spec)[0];
      const auto before = testing::capture(home);
      if (committed) {
        ASSERT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "ok");
      } else {
#ifdef OXTAVEN_TEST_HOOKS
        ASSERT_EQ(testing::run_in_child([&] {
                    test_hooks::set_step_hook([](std::string_view step) {
                      if (step == "commit") ::_exit(9);
                    });
                    (void)migrate(home, kFrom, kTo, "s");
                  }),
                  9);
#endif
      }
      ASSERT_NE(header_of(file).find(std::string(kTo)), std::string::npos);
      testing::exec_sql(home / "state_5.sqlite",
                        "UPDATE threads SET model_provider = '" + std::string(row) + "' WHERE id = 't-one'");
      ASSERT_EQ(outcome(finish(home, false)), "ok");
      EXPECT_EQ(testing::capture(home), before);
      expect_rows_on_lines(home, "t-one", file);
    }
  }
}

// A chain that loops, or a base reached through a link, refuses the switch before it changes
// anything.
TEST(ReversionHistory, ALoopingOrLinkedChainIsRefused) {
  for (bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    TempDir dir;
    const fs::path home = dir.path();
    const Reverted files = reverted_home(home);
    if (loop) {
      // The base names the revision as its own base.
      std::string all = read_all(files.base);
      std::string header = all.substr(0, all.find('\n'));
      header.insert(header.size() - 2, R"(,"history_base":{"thread_id":"r-1"})");
      std::ofstream(files.base, std::ios::binary | std::ios::trunc) << header << all.substr(all.find('\n'));
    } else {
      const fs::path elsewhere = home / "sessions" / "elsewhere.jsonl";
      fs::rename(files.base, elsewhere);
      fs::create_symlink(elsewhere, files.base);
    }
    const auto before = testing::capture(home);
    // The refusal names the conversation and the file whose chain it is.
    EXPECT_EQ(outcome(migrate(home, kFrom, kTo, "s")), "会话历史链接无效，账号未切换：会话 t-rev，" + files.revision.string());
    EXPECT_EQ(testing::capture(home), before);
    EXPECT_FALSE(fs::exists(home / kJournalName));
  }
}

}  // namespace
}  // namespace oxtaven::thread_provider
