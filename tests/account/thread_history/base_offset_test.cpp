// Later files of a conversation (a revision, or a fork's first file in another conversation)
// name the byte of their base file where the inherited history ends. A switch that grows the
// base's header moves that byte; the later file's header must move with it, and a roll back
// must put it back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "account/thread_history/base_followers.h"
#include "account/thread_history/thread_fixture.h"
#include "account/thread_history/thread_history_db.h"
#include "account/thread_history/thread_journal.h"
#include "account/thread_history/thread_migration.h"
#include "account/thread_history/thread_test_hooks.h"
#include "account/thread_history/thread_json.h"
#include "support/temp_dir.h"

namespace oxtaven::thread_provider {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string outcome(const Status& s) { return s ? "ok" : s.error(); }

std::string read_all(const fs::path& path) { return fs_ops::read_file(path).value_or("<unreadable>"); }

// Where the first turn of a file's `bytes` ends: behind its header and the turn's two lines.
std::int64_t first_turn_end_of(const std::string& bytes) {
  std::size_t at = 0;
  for (int line = 0; line < 3; ++line) at = bytes.find('\n', at) + 1;
  return static_cast<std::int64_t>(at);
}

std::int64_t first_turn_end(const fs::path& file) { return first_turn_end_of(read_all(file)); }

std::int64_t base_offset(const fs::path& file) {
  const std::string bytes = read_all(file);
  auto header = parse_json_value(std::string_view(bytes).substr(0, bytes.find('\n')));
  EXPECT_TRUE(header.has_value());
  if (!header) return -1;
  return (*header)["payload"]["history_base"]["end_byte_offset"].get<std::int64_t>();
}

// A file Codex continues from `base_key` at byte `offset` of that base, with two turns, replacing
// whatever rows its key had; the thread's row names it.
void write_continuation(const fs::path& home, const fs::path& path, std::string_view thread, std::string_view key,
                        std::string_view base_key, std::int64_t offset, std::string_view provider) {
  std::string text = R"({"timestamp":"2025-01-02T03:05:00.000Z","type":"session_meta","payload":{"id":")" +
                     std::string(thread) + R"(","cwd":"/w","source":"exec","model_provider":")" +
                     std::string(provider) + R"(","history_base":{"thread_id":")" + std::string(base_key) +
                     R"(","end_ordinal_exclusive":3,"end_byte_offset":)" + std::to_string(offset) + "}}}\n";
  std::string sql = "DELETE FROM thread_turns WHERE thread_id = '" + std::string(key) +
                    "'; DELETE FROM thread_history_projection_state WHERE thread_id = '" + std::string(key) + "';";
  testing::write_rollout(home, path, thread, key, std::move(text), 2, std::move(sql));
}

// A later file and the base it continues, with the base's bytes behind the offset when written.
struct Continuation {
  fs::path file, base;
  std::string inherited_tail;
};

// Three later files: a revision of t-rev, a fork (t-fork) of t-src, and a fork (t-fork-other)
// of a conversation under another provider, which the switch leaves as it is.
std::vector<Continuation> home_with_continuations(const fs::path& home, std::string_view provider) {
  testing::HomeSpec spec;
  spec.threads = {{.id = "t-rev", .provider = std::string(provider), .turns = 3},
                  {.id = "t-src", .provider = std::string(provider), .turns = 3},
                  {.id = "t-fork", .provider = std::string(provider)},
                  {.id = "t-other", .provider = "anthropic", .turns = 3},
                  {.id = "t-fork-other", .provider = std::string(provider)}};
  auto paths = testing::make_codex_home(home, spec);
  const fs::path revision = paths[0].parent_path() / "rollout-2025-01-02T03-05-00-t-rev_r-1.jsonl";
  std::vector<Continuation> out{{revision, paths[0], {}}, {paths[2], paths[1], {}}, {paths[4], paths[3], {}}};
  const std::string_view keys[][3] = {{"t-rev", "r-1", "t-rev"}, {"t-fork", "t-fork", "t-src"},
                                      {"t-fork-other", "t-fork-other", "t-other"}};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::int64_t offset = first_turn_end(out[i].base);
    write_continuation(home, out[i].file, keys[i][0], keys[i][1], keys[i][2], offset, provider);
    out[i].inherited_tail = read_all(out[i].base).substr(static_cast<std::size_t>(offset));
  }
  return out;
}

// Each later file's offset still ends the same inherited history in its base.
void expect_offsets_follow(const std::vector<Continuation>& files) {
  for (const auto& c : files) {
    const std::string base = read_all(c.base);
    const std::int64_t offset = base_offset(c.file);
    ASSERT_TRUE(offset > 0 && static_cast<std::size_t>(offset) <= base.size()) << c.file << " " << offset;
    EXPECT_EQ(base.substr(static_cast<std::size_t>(offset)), c.inherited_tail) << c.file;
  }
}

// Runs the pending switch's roll back in a child that is killed when it reaches step `at`; returns
// the child's exit status (9: killed there).
int roll_back_killed_at(const fs::path& home, std::string_view at) {
  return testing::run_in_child([&] {
    test_hooks::set_step_hook([&](std::string_view step) {
      if (step == at) ::_exit(9);
    });
    (void)finish(home, false);
    ::_exit(0);
  });
}

struct Pair {
  std::string_view from, to;
};
// Growing, equal and (padded, so not) shrinking headers.
constexpr Pair kPairs[] = {{"openai", "Oxtaven-relay"}, {"openai", "relay1"}, {"Oxtaven-relay", "openai"}};

TEST(BaseOffset, MovesWithItsBaseThroughEverySwitchAndRollsBack) {
  for (const Pair& pair : kPairs) {
    SCOPED_TRACE(std::string(pair.from) + " -> " + std::string(pair.to));
    TempDir dir;
    const fs::path home = dir.path();
    const auto files = home_with_continuations(home, pair.from);
    const auto before = testing::capture(home);
    ASSERT_EQ(outcome(migrate(home, pair.from, pair.to, "s")), "ok");
    expect_offsets_follow(files);
    ASSERT_EQ(outcome(finish(home, false)), "ok");
    EXPECT_EQ(testing::capture(home), before);

    // Round trips: every switch keeps each offset on its inherited history.
    for (const Pair& leg : {pair, Pair{pair.to, pair.from}, pair}) {
      ASSERT_EQ(outcome(migrate(home, leg.from, leg.to, "s")), "ok");
      ASSERT_EQ(outcome(finish(home, true)), "ok");
      expect_offsets_follow(files);
    }
  }
}

TEST(BaseOffset, AHeaderRewriteMovesTheOffsetByItsShift) {
  const std::string header =
      R"({"type":"session_meta","payload":{"id":"t","model_provider":"openai","history_base":{"thread_id":"b","end_byte_offset":999}}})"
      "\n";
  struct Case {
    std::int64_t shift;
    std::string_view text;  // the offset's text in the result
    std::int64_t delta;
  };
  for (const Case& c : {Case{1, "1000", 2}, Case{-990, "9  ", 1}, Case{0, "999", 1}}) {
    SCOPED_TRACE(c.shift);
    auto replaced = replace_header(header, "openai", "Oxtaven", c.shift);
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    EXPECT_NE(replaced->buffer.find("\"end_byte_offset\":" + std::string(c.text) + "}"), std::string::npos)
        << replaced->buffer;
    EXPECT_EQ(replaced->delta, c.delta);
  }
  // A shift for a header without a base offset cannot be applied.
  EXPECT_FALSE(replace_header(R"({"type":"session_meta","payload":{"id":"t","model_provider":"openai"}})"
                              "\n",
                              "openai", "Oxtaven", 1)
                   .has_value());
}

// A conversation t-src of three turns under `provider`, and forks of it made at its first turn
// under each of `fork_providers` (t-fork-0, t-fork-1, ...).
std::vector<Continuation> home_with_forks(const fs::path& home, std::string_view provider,
                                          const std::vector<std::string>& fork_providers) {
  testing::HomeSpec spec;
  spec.threads = {{.id = "t-src", .provider = std::string(provider), .turns = 3}};
  for (std::size_t i = 0; i < fork_providers.size(); ++i)
    spec.threads.push_back({.id = "t-fork-" + std::to_string(i), .provider = fork_providers[i]});
  auto paths = testing::make_codex_home(home, spec);
  const std::int64_t offset = first_turn_end(paths[0]);
  std::vector<Continuation> out;
  for (std::size_t i = 0; i < fork_providers.size(); ++i) {
    const std::string id = "t-fork-" + std::to_string(i);
    write_continuation(home, paths[i + 1], id, id, "t-src", offset, fork_providers[i]);
    out.push_back({paths[i + 1], paths[0], read_all(paths[0]).substr(static_cast<std::size_t>(offset))});
  }
  return out;
}

// Forks the switch does not move (under a third provider, or already under the new one, as Codex
// makes them when config.toml names it before the switch began) keep their offsets on their
// base's inherited history through every switch, its roll back and their way back.
TEST(BaseOffset, ForksUnderAnyProviderFollowTheirBase) {
  for (const Pair& pair : kPairs) {
    SCOPED_TRACE(std::string(pair.from) + " -> " + std::string(pair.to));
    TempDir dir;
    const fs::path home = dir.path();
    const auto files = home_with_forks(home, pair.from, {"anthropic", std::string(pair.to), std::string(pair.from)});
    const auto before = testing::capture(home);
    ASSERT_EQ(outcome(migrate(home, pair.from, pair.to, "s")), "ok");
    expect_offsets_follow(files);
    ASSERT_EQ(outcome(finish(home, false)), "ok");
    expect_offsets_follow(files);
    // Where the switch grows the source, the fork under the new provider is in its journal and
    // goes back as it was; elsewhere the roll back takes it for one Codex started meanwhile.
    if (pair.to.size() > pair.from.size()) {
      EXPECT_EQ(testing::capture(home), before);
    }
    for (const Pair& leg : {pair, Pair{pair.to, pair.from}, pair}) {
      ASSERT_EQ(outcome(migrate(home, leg.from, leg.to, "s")), "ok");
      ASSERT_EQ(outcome(finish(home, true)), "ok");
      expect_offsets_follow(files);
    }
  }
}

// Codex goes on while a switch is pending: it starts a conversation t-new under the new provider,
// forks it at its first turn under that provider and under a third one, and reverts it to that
// turn. The roll back moves t-new back and with it every offset into its file; a fork of the
// switch's own conversation made while its file was not rewritten yet (the switch stopped right
// after its journal) keeps its offset, since that file never changes length.
struct Started {
  std::vector<Continuation> forks;
};

// The header Codex starts conversation `id` with; its working folder's name is `cwd_pad` bytes longer.
std::string conversation_header(std::string_view id, std::string_view provider, std::size_t cwd_pad = 0) {
  return R"({"timestamp":"2025-01-02T03:06:00.000Z","type":"session_meta","payload":{"id":")" + std::string(id) +
         R"(","cwd":"/w)" + std::string(cwd_pad, 'w') + R"(","source":"exec","model_provider":")" +
         std::string(provider) + "\"}}\n";
}

fs::path start_conversation(const fs::path& home, const fs::path& folder, std::string_view id,
                            std::string_view provider, std::size_t turns, std::size_t cwd_pad = 0) {
  const fs::path path = folder / ("rollout-2025-01-02T03-06-00-" + std::string(id) + ".jsonl");
  testing::exec_sql(home / "state_5.sqlite", "INSERT INTO threads (id, rollout_path, model_provider) VALUES ('" +
                                                 std::string(id) + "', '" + path.string() + "', '" +
                                                 std::string(provider) + "')");
  testing::write_rollout(home, path, id, id, conversation_header(id, provider, cwd_pad), turns);
  return path;
}

Started codex_goes_on(const fs::path& home, const fs::path& folder, std::string_view to) {
  const fs::path source = start_conversation(home, folder, "t-new", to, 3);
  const std::int64_t offset = first_turn_end(source);
  const std::string tail = read_all(source).substr(static_cast<std::size_t>(offset));
  Started out;
  const struct {
    std::string thread, key, provider;
  } forks[] = {{"t-new-fork", "t-new-fork", std::string(to)},
               {"t-new-other", "t-new-other", "anthropic"},
               {"t-new", "r-new", std::string(to)}};
  for (const auto& f : forks) {
    if (f.thread != "t-new") start_conversation(home, folder, f.thread, f.provider, 0);
    const fs::path path =
        f.key == f.thread ? folder / ("rollout-2025-01-02T03-06-00-" + f.thread + ".jsonl")
                          : folder / ("rollout-2025-01-02T03-07-00-" + f.thread + "_" + f.key + ".jsonl");
    write_continuation(home, path, f.thread, f.key, "t-new", offset, f.provider);
    out.forks.push_back({path, source, tail});
  }
  return out;
}

TEST(BaseOffset, TheRollBackMovesEveryOffsetIntoAConversationStartedMeanwhile) {
  for (const Pair& pair : kPairs) {
    SCOPED_TRACE(std::string(pair.from) + " -> " + std::string(pair.to));
    TempDir dir;
    const fs::path home = dir.path();
    testing::HomeSpec spec;
    spec.threads = {{.id = "t-old", .provider = std::string(pair.from), .turns = 2}};
    const fs::path folder = testing::make_codex_home(home, spec)[0].parent_path();
    ASSERT_EQ(outcome(migrate(home, pair.from, pair.to, "s")), "ok");
    const Started started = codex_goes_on(home, folder, pair.to);
    ASSERT_EQ(outcome(finish(home, false)), "ok");
    expect_offsets_follow(started.forks);
    // And every switch after it.
    for (const Pair& leg : {pair, Pair{pair.to, pair.from}}) {
      ASSERT_EQ(outcome(migrate(home, leg.from, leg.to, "s")), "ok");
      ASSERT_EQ(outcome(finish(home, true)), "ok");
      expect_offsets_follow(started.forks);
    }
  }
}

// A conversation whose row names the new provider while its files name the one being left (as
// another program or a copy put back leaves it) is none of the roll back's: it goes through and
// leaves that conversation as it is.
TEST(BaseOffset, TheRollBackLeavesARowThatNamesTheNewProviderOverOldFiles) {
  TempDir dir;
  const fs::path home = dir.path();
  testing::HomeSpec spec;
  spec.threads = {{.id = "t-old", .provider = "openai", .turns = 2}, {.id = "t-odd", .provider = "openai", .turns = 2}};
  const fs::path odd = testing::make_codex_home(home, spec)[1];
  testing::exec_sql(home / "state_5.sqlite", "UPDATE threads SET model_provider = 'Oxtaven-relay' WHERE id = 't-odd'");
  const std::string odd_bytes = read_all(odd);
  ASSERT_EQ(outcome(migrate(home, "openai", "Oxtaven-relay", "s")), "ok");
  ASSERT_EQ(outcome(finish(home, false)), "ok");
  EXPECT_EQ(read_all(odd), odd_bytes);
  EXPECT_FALSE(fs::exists(home / kJournalName));
}

// A conversation `id` under `provider` whose first turn ends at byte `turn_end` (its header padded
// to that), with three turns.
fs::path conversation_ending_first_turn_at(const fs::path& home, const fs::path& folder, std::string_view id,
                                           std::string_view provider, std::size_t turn_end) {
  const std::size_t unpadded = conversation_header(id, provider).size() +
                               std::string_view(R"({"type":"event_msg","payload":{"type":"task_started","n":0}})" "\n"
                                                R"({"type":"event_msg","payload":{"type":"task_complete","n":0}})" "\n")
                                   .size();
  EXPECT_LE(unpadded, turn_end);
  const fs::path path = start_conversation(home, folder, id, provider, 3, turn_end - unpadded);
  EXPECT_EQ(first_turn_end(path), static_cast<std::int64_t>(turn_end));
  return path;
}

// A fork under a third provider whose offset lies a few bytes below a power of ten in a base the
// switch grows by seven bytes: the offset's text would grow a digit, and with it the fork's
// header and every byte of its file. The switch refuses before it changes anything, naming the
// fork's file and saying to move it elsewhere; with the file moved the switch goes through. The
// same holds for a roll back that grows a conversation Codex started meanwhile.
TEST(BaseOffset, AnOffsetThatWouldOutgrowItsHeaderNamesTheFileThatClearsIt) {
  for (const bool roll_back : {false, true}) {
    SCOPED_TRACE(roll_back ? "roll back" : "switch");
    TempDir dir, aside;
    const fs::path home = dir.path();
    // The roll back moves what Codex started under the shorter name back to the longer one.
    const Pair pair = roll_back ? Pair{"Oxtaven-relay", "openai"} : Pair{"openai", "Oxtaven-relay"};
    testing::HomeSpec spec;
    spec.threads = {{.id = "t-old", .provider = std::string(pair.from), .turns = 2}};
    const fs::path folder = testing::make_codex_home(home, spec)[0].parent_path();
    if (roll_back) {
      ASSERT_EQ(outcome(migrate(home, pair.from, pair.to, "s")), "ok");
    }
    conversation_ending_first_turn_at(home, folder, "t-src", roll_back ? pair.to : pair.from, 996);
    const fs::path fork = folder / "rollout-2025-01-02T03-07-00-t-fork.jsonl";
    start_conversation(home, folder, "t-fork", "anthropic", 0);
    write_continuation(home, fork, "t-fork", "t-fork", "t-src", 996, "anthropic");

    const auto before = testing::capture(home);
    const std::string refused = outcome(roll_back ? finish(home, false) : migrate(home, pair.from, pair.to, "s"));
    EXPECT_EQ(refused, offset_outgrows_header("t-fork", fs::canonical(fork)));
    EXPECT_EQ(testing::capture(home), before) << "a refusal changed the home";
    EXPECT_EQ(fs::exists(home / kJournalName), roll_back);

    fs::rename(fork, aside.path() / fork.filename());
    ASSERT_EQ(outcome(roll_back ? finish(home, false) : migrate(home, pair.from, pair.to, "s")), "ok");
    if (!roll_back) {
      ASSERT_EQ(outcome(finish(home, true)), "ok");
    }
    EXPECT_FALSE(fs::exists(home / kJournalName));
  }
}

#ifdef OXTAVEN_TEST_HOOKS
// A conversation reverted twice while a switch was pending: first to a turn of its first file,
// then to before its first turn, which begins a revision that names no base, and its row names
// that one. The first revision, out of the history now and under the provider the switch went to,
// still names where its inherited history ends in the first file. Every switch after that moves
// the first file, and that offset with it, whether it goes through or is rolled back.
TEST(BaseOffset, ARevisionALaterRevertLeftOutFollowsItsBase) {
  TempDir dir;
  const fs::path home = dir.path();
  testing::HomeSpec spec;
  spec.threads = {{.id = "t-rev", .provider = "openai", .turns = 3}};
  const fs::path first = testing::make_codex_home(home, spec)[0];
  const fs::path left_out = first.parent_path() / "rollout-2025-01-02T03-05-00-t-rev_r-1.jsonl";
  const std::int64_t offset = first_turn_end(first);
  write_continuation(home, left_out, "t-rev", "r-1", "t-rev", offset, "Oxtaven-relay");
  testing::write_rollout(home, first.parent_path() / "rollout-2025-01-02T03-06-00-t-rev_r-2.jsonl", "t-rev", "r-2",
                         conversation_header("t-rev", "Oxtaven-relay"), 1);
  const std::vector<Continuation> files{{left_out, first, read_all(first).substr(static_cast<std::size_t>(offset))}};
  ASSERT_EQ(outcome(migrate(home, "openai", "Oxtaven-relay", "s")), "ok");
  expect_offsets_follow(files);
  ASSERT_EQ(outcome(finish(home, false)), "ok");
  expect_offsets_follow(files);
  for (const Pair& leg : {Pair{"openai", "Oxtaven-relay"}, Pair{"Oxtaven-relay", "openai"}}) {
    ASSERT_EQ(outcome(migrate(home, leg.from, leg.to, "s")), "ok");
    ASSERT_EQ(outcome(finish(home, true)), "ok");
    expect_offsets_follow(files);
  }
}

// A switch killed at each step and rolled back puts every later file back byte for byte; one
// killed once its rows committed and kept has every offset on its inherited history.
TEST(BaseOffset, AKilledSwitchRestoresOrKeepsEveryOffset) {
  const auto kill_at = [](const fs::path& home, std::string_view at) {
    return testing::migrate_killed_at(home, at, "openai", "Oxtaven-relay");
  };
  for (std::string_view at : {"backup", "journal", "rewrite", "row", "shift", "committed"}) {
    SCOPED_TRACE(at);
    TempDir dir;
    const fs::path home = dir.path();
    const auto files = home_with_continuations(home, "openai");
    const auto before = testing::capture(home);
    EXPECT_EQ(kill_at(home, at), 9);
    EXPECT_EQ(outcome(finish(home, false)), "ok");
    EXPECT_EQ(testing::capture(home), before);
    if (at == "committed") {
      EXPECT_EQ(kill_at(home, at), 9);
      EXPECT_EQ(outcome(finish(home, true)), "ok");
      expect_offsets_follow(files);
    }
  }
}

// The same with forks under other providers: a switch killed at each step is undone byte for byte
// or, kept, has every offset on its inherited history.
TEST(BaseOffset, AKilledSwitchRestoresOrKeepsTheOffsetsOfForksUnderAnyProvider) {
  for (std::string_view at : {"backup", "journal", "rewrite", "header", "row", "shift", "committed"}) {
    SCOPED_TRACE(at);
    TempDir dir;
    const fs::path home = dir.path();
    const auto files = home_with_forks(home, "openai", {"anthropic", "Oxtaven-relay"});
    const auto before = testing::capture(home);
    EXPECT_EQ(testing::migrate_killed_at(home, at, "openai", "Oxtaven-relay"), 9);
    EXPECT_EQ(outcome(finish(home, false)), "ok");
    EXPECT_EQ(testing::capture(home), before);
    if (at == "committed") {
      EXPECT_EQ(testing::migrate_killed_at(home, at, "openai", "Oxtaven-relay"), 9);
      EXPECT_EQ(outcome(finish(home, true)), "ok");
      expect_offsets_follow(files);
    }
  }
}

// A switch stopped right after its journal: Codex forks the switch's conversation, whose file is
// still as it was, and starts one of its own; the roll back, killed at each of its steps and run
// again, leaves the first fork's offset where it is and moves the others with their base.
TEST(BaseOffset, ARollBackKilledAtEachStepKeepsEveryOffsetOnItsLine) {
  for (std::string_view at : {"", "restore_header", "restore_commit", "restore_committed"}) {
    SCOPED_TRACE(at);
    TempDir dir;
    const fs::path home = dir.path();
    testing::HomeSpec spec;
    spec.threads = {{.id = "t-src", .provider = "openai", .turns = 3},
                    {.id = "t-plain", .provider = "openai", .turns = 1}};
    const auto paths = testing::make_codex_home(home, spec);
    EXPECT_EQ(testing::migrate_killed_at(home, "journal", "openai", "Oxtaven-relay"), 9);
    // Codex, with config.toml naming the new provider, forks t-src by its id.
    const fs::path fork = start_conversation(home, paths[0].parent_path(), "t-fork", "Oxtaven-relay", 0);
    const std::int64_t offset = first_turn_end(paths[0]);
    write_continuation(home, fork, "t-fork", "t-fork", "t-src", offset, "Oxtaven-relay");
    std::vector<Continuation> files{{fork, paths[0], read_all(paths[0]).substr(static_cast<std::size_t>(offset))}};
    const Started started = codex_goes_on(home, paths[0].parent_path(), "Oxtaven-relay");
    files.insert(files.end(), started.forks.begin(), started.forks.end());
    if (!at.empty()) EXPECT_EQ(roll_back_killed_at(home, at), 9);
    ASSERT_EQ(outcome(finish(home, false)), "ok");
    expect_offsets_follow(files);
  }
}

// A switch stopped after it rewrote a conversation's file but before its rows committed: Codex,
// with config.toml naming the new provider, counts a fork's offset from its rows, which still
// count the file's old form, or from the file as it is now. The roll back leaves each offset
// counted in the old form where it is and moves the others with the file, by either way of
// finding the forks (one under the new provider, which the roll back takes back, and one under a
// third provider, which only follows its base).
TEST(BaseOffset, TheRollBackLeavesAnOffsetCodexCountedInTheOldFormWhereItIs) {
  TempDir dir;
  const fs::path home = dir.path();
  testing::HomeSpec spec;
  spec.threads = {{.id = "t-src", .provider = "openai", .turns = 3}};
  const fs::path source = testing::make_codex_home(home, spec)[0];
  const auto old_size = fs::file_size(source);
  EXPECT_EQ(testing::migrate_killed_at(home, "rewrite", "openai", "Oxtaven-relay"), 9);
  const std::int64_t grown = static_cast<std::int64_t>(fs::file_size(source) - old_size);
  ASSERT_EQ(grown, 7);
  const std::int64_t offset = first_turn_end(source);
  const std::string tail = read_all(source).substr(static_cast<std::size_t>(offset));
  std::vector<Continuation> files;
  for (const bool old_form : {true, false})
    for (const std::string provider : {"Oxtaven-relay", "anthropic"}) {
      const std::string id = std::string(old_form ? "t-old-" : "t-now-") + (provider == "anthropic" ? "third" : "new");
      const fs::path fork = start_conversation(home, source.parent_path(), id, provider, 0);
      write_continuation(home, fork, id, id, "t-src", old_form ? offset - grown : offset, provider);
      files.push_back({fork, source, tail});
    }
  ASSERT_EQ(outcome(finish(home, false)), "ok");
  EXPECT_EQ(fs::file_size(source), old_size);
  expect_offsets_follow(files);
  // And every switch after it.
  for (const Pair& leg : {Pair{"openai", "Oxtaven-relay"}, Pair{"Oxtaven-relay", "openai"}}) {
    ASSERT_EQ(outcome(migrate(home, leg.from, leg.to, "s")), "ok");
    ASSERT_EQ(outcome(finish(home, true)), "ok");
    expect_offsets_follow(files);
  }
}

// Codex reads a conversation to its end before it forks it, and moves the projection's progress
// there without adding a turn. A switch stopped after it rewrote the file but before its rows
// committed leaves the rows counting the old form and that progress counting the new one; the
// roll back, killed at each of its steps with Codex reading the file to its end again meanwhile,
// leaves the progress at the end of the restored file, where Codex reads on from.
TEST(BaseOffset, TheProgressCodexReadToTheEndOfARewrittenFileEndsTheRestoredOne) {
  const auto read_to_end = [](const fs::path& home, const fs::path& file) {
    testing::exec_sql(home / "thread_history_1.sqlite",
                      "UPDATE thread_history_projection_state SET next_rollout_byte_offset = " +
                          std::to_string(fs::file_size(file)) + " WHERE thread_id = 't-src'");
  };
  for (std::string_view at : {"", "restore_file", "restore_commit", "restore_committed"}) {
    SCOPED_TRACE(at);
    TempDir dir;
    const fs::path home = dir.path();
    testing::HomeSpec spec;
    spec.threads = {{.id = "t-src", .provider = "openai", .turns = 3}};
    const fs::path source = testing::make_codex_home(home, spec)[0];
    const auto old_size = fs::file_size(source);
    EXPECT_EQ(testing::migrate_killed_at(home, "rewrite", "openai", "Oxtaven-relay"), 9);
    ASSERT_GT(fs::file_size(source), old_size);
    read_to_end(home, source);
    if (!at.empty()) {
      EXPECT_EQ(roll_back_killed_at(home, at), 9);
      read_to_end(home, source);
    }
    ASSERT_EQ(outcome(finish(home, false)), "ok");
    EXPECT_EQ(fs::file_size(source), old_size);
    auto index = prepare_index(home, {}, false);
    ASSERT_TRUE(index && *index);
    const auto rows = snapshot_offsets((*index)->db, "t-src");
    ASSERT_TRUE(rows && rows->projections.size() == 1);
    EXPECT_EQ(rows->projections[0].next, static_cast<std::int64_t>(old_size));
  }
}

// Codex forks a conversation without its writer lock and counts the fork's offset from the index.
// While a switch or its roll back runs, between a file's rewrite and the commit of its rows,
// those rows count the file's form from before: a fork made then (under the provider
// config.toml names, or a third) is counted in that form, or in the file's form when Codex reads
// the file. Once the switch commits, or the roll back ends, each offset ends its line, and so
// through every switch after.
TEST(BaseOffset, AForkCodexMakesWhileTheHistoryMovesEndsItsLine) {
  for (const bool roll_back : {false, true}) {
    SCOPED_TRACE(roll_back ? "roll back" : "switch");
    TempDir dir;
    const fs::path home = dir.path();
    testing::HomeSpec spec;
    spec.threads = {{.id = "t-src", .provider = "openai", .turns = 3}};
    const fs::path source = testing::make_codex_home(home, spec)[0];
    if (roll_back) {
      ASSERT_EQ(outcome(migrate(home, "openai", "Oxtaven-relay", "s")), "ok");
    }
    const std::string counted_form = read_all(source);
    std::vector<Continuation> files;
    const auto fork = [&] {
      const std::string now = read_all(source);
      ASSERT_NE(now.size(), counted_form.size());
      const std::int64_t from_file = first_turn_end_of(now);
      const std::string current = roll_back ? "openai" : "Oxtaven-relay";
      for (const bool from_rows : {true, false})
        for (const std::string& provider : {current, std::string("anthropic")}) {
          const std::string id = std::string(from_rows ? "t-rows-" : "t-file-") + (provider == current ? "now" : "third");
          const fs::path path = start_conversation(home, source.parent_path(), id, provider, 0);
          write_continuation(home, path, id, id, "t-src", from_rows ? first_turn_end_of(counted_form) : from_file,
                             provider);
          files.push_back({path, source, now.substr(static_cast<std::size_t>(from_file))});
        }
    };
    // The index's write transaction is open while the roll back restores a batch's files: Codex's
    // own writes wait for its commit, while the offsets it counted before stay as they were.
    const std::string_view step = roll_back ? "restore_committed" : "rewrite";
    {
      bool forked = false;
      const auto previous = test_hooks::set_step_hook([&](std::string_view at) {
        if (at == step && !forked) {
          forked = true;
          fork();
        }
      });
      ASSERT_EQ(outcome(roll_back ? finish(home, false) : migrate(home, "openai", "Oxtaven-relay", "s")), "ok");
      test_hooks::set_step_hook(previous);
      ASSERT_TRUE(forked);
    }
    if (!roll_back) {
      ASSERT_EQ(outcome(finish(home, true)), "ok");
    }
    expect_offsets_follow(files);
    for (const Pair& leg : roll_back ? std::vector<Pair>{{"openai", "Oxtaven-relay"}, {"Oxtaven-relay", "openai"}}
                                     : std::vector<Pair>{{"Oxtaven-relay", "openai"}, {"openai", "Oxtaven-relay"}}) {
      ASSERT_EQ(outcome(migrate(home, leg.from, leg.to, "s")), "ok");
      ASSERT_EQ(outcome(finish(home, true)), "ok");
      expect_offsets_follow(files);
    }
  }
}

// A roll back stopped after it restored a base's file, before its rows committed: Codex, with
// config.toml naming either provider, forks it counting from those rows, in the migrated form.
// The next roll back moves such an offset back onto its line, though the base is restored
// already, and leaves one counted from the file as it is.
TEST(BaseOffset, AForkCountedFromRowsARollBackLeftBehindMovesBackWithTheNextOne) {
  TempDir dir;
  const fs::path home = dir.path();
  testing::HomeSpec spec;
  spec.threads = {{.id = "t-src", .provider = "openai", .turns = 3}};
  const fs::path source = testing::make_codex_home(home, spec)[0];
  const std::string original = read_all(source);
  ASSERT_EQ(outcome(migrate(home, "openai", "Oxtaven-relay", "s")), "ok");
  const std::int64_t migrated_end = first_turn_end(source);
  const int status = testing::run_in_child([&] {
    test_hooks::set_step_hook([&](std::string_view step) {
      if (step == "restore_commit") ::_exit(9);
    });
    (void)finish(home, false);
    ::_exit(0);
  });
  ASSERT_EQ(status, 9);
  ASSERT_EQ(read_all(source), original);
  const std::int64_t end = first_turn_end(source);
  std::vector<Continuation> files;
  for (const bool from_rows : {true, false})
    for (const std::string provider : {"Oxtaven-relay", "openai", "anthropic"}) {
      const std::string id = std::string(from_rows ? "t-rows-" : "t-file-") + provider;
      const fs::path fork = start_conversation(home, source.parent_path(), id, provider, 0);
      write_continuation(home, fork, id, id, "t-src", from_rows ? migrated_end : end, provider);
      files.push_back({fork, source, original.substr(static_cast<std::size_t>(end))});
    }
  ASSERT_EQ(outcome(finish(home, false)), "ok");
  EXPECT_EQ(read_all(source), original);
  expect_offsets_follow(files);
}

// A switch killed inside a base's rewrite leaves a file in neither form: the start of its new
// form over the rest of its old one, whose line ends are no form's. A fork Codex made once the
// journal was written, counted from the rows in the old form, stays where it is through the roll
// back; one counted in the new form moves back. Cut inside the header's provider (a header that
// reads, naming neither) and inside the first turn.
TEST(BaseOffset, ARollBackTellsTheFormsOfABaseCutInsideItsRewriteFromItsBackup) {
  for (const bool in_header : {true, false}) {
    SCOPED_TRACE(in_header ? "in the header" : "in the first turn");
    TempDir dir;
    const fs::path home = dir.path();
    testing::HomeSpec spec;
    spec.threads = {{.id = "t-src", .provider = "openai", .turns = 3}};
    const fs::path source = testing::make_codex_home(home, spec)[0];
    const std::string original = read_all(source);
    const std::int64_t end = first_turn_end_of(original);
    const std::size_t at = in_header ? original.find("openai") + 3 : static_cast<std::size_t>(end) - 5;
    std::vector<Continuation> files;
    const int status = testing::run_in_child([&] {
      test_hooks::set_step_hook([&](std::string_view step) {
        if (step != "journal") return;
        for (const bool old_form : {true, false}) {
          const std::string id = old_form ? "t-old" : "t-new";
          const fs::path fork = start_conversation(home, source.parent_path(), id, "anthropic", 0);
          write_continuation(home, fork, id, id, "t-src", old_form ? end : end + 7, "anthropic");
        }
      });
      test_hooks::set_write_cut([&](int fd, const Bytes& content) {
        std::string first(at, '\0');
        if (!content.read(0, first.data(), first.size()) || !write_at(fd, first, 0)) ::_exit(2);
        ::_exit(9);
      });
      (void)migrate(home, "openai", "Oxtaven-relay", "s");
      ::_exit(0);
    });
    ASSERT_EQ(status, 9);
    ASSERT_NE(read_all(source), original);
    for (const std::string id : {"t-old", "t-new"})
      files.push_back({source.parent_path() / ("rollout-2025-01-02T03-06-00-" + id + ".jsonl"), source,
                       original.substr(static_cast<std::size_t>(end))});
    ASSERT_EQ(outcome(finish(home, false)), "ok");
    EXPECT_EQ(read_all(source), original);
    expect_offsets_follow(files);
  }
}

// A stop can cut a base's grown rewrite short of its end: a power loss that kept the file's old
// length while the new form's pages landed, or a kill once all but the new form's last line feed
// was written. Codex appends behind the cut, glued to the cut line (the first turn's page lost to
// the same power loss, too), and forks under a third provider from the row of a turn it appended.
// The roll back puts the old form back in front of Codex's turns, as their rows say, so the
// fork's offset moves with them.
TEST(BaseOffset, ARollBackMovesAForkOfATurnAppendedBehindACutRewriteWithIt) {
  enum Stop { kPowerLoss, kPowerLossLostTurn, kKill };
  for (const Stop stop : {kPowerLoss, kPowerLossLostTurn, kKill}) {
    const bool power_loss = stop != kKill;
    SCOPED_TRACE(stop == kKill        ? "a kill before the last line feed"
                 : stop == kPowerLoss ? "a power loss kept the old length"
                                      : "a power loss kept the old length and lost Codex's first turn");
    TempDir dir;
    const fs::path home = dir.path();
    testing::HomeSpec spec;
    spec.threads = {{.id = "t-src", .provider = "openai", .turns = 3}};
    const fs::path source = testing::make_codex_home(home, spec)[0];
    const std::string original = read_all(source);
    const int status = testing::run_in_child([&] {
      test_hooks::set_write_cut([&](int fd, const Bytes& content) {
        if (content.size() <= original.size()) return;
        std::string landed(power_loss ? original.size() : content.size() - 1, '\0');
        if (!content.read(0, landed.data(), landed.size()) || !write_at(fd, landed, 0)) ::_exit(2);
        ::_exit(9);
      });
      (void)migrate(home, "openai", "Oxtaven-relay", "s");
      ::_exit(0);
    });
    ASSERT_EQ(status, 9);
    const std::size_t cut = fs::file_size(source);
    ASSERT_EQ(cut, power_loss ? original.size() : original.size() + 6);
    const std::string turns[] = {R"({"type":"event_msg","payload":{"type":"task_started","n":7}})" "\n",
                                 R"({"type":"event_msg","payload":{"type":"task_complete","n":7}})" "\n"};
    std::string sql;
    std::size_t at = cut;
    for (const std::string& turn : turns) {
      testing::append_line(source, stop == kPowerLossLostTurn && &turn == &turns[0] ? std::string(turn.size(), '\0')
                                                                                    : turn);
      sql += "INSERT INTO thread_turns (thread_id, rollout_byte_offset, rollout_end_byte_offset) VALUES ('t-src', " +
             std::to_string(at) + ", " + std::to_string(at + turn.size()) + ");";
      at += turn.size();
    }
    testing::exec_sql(home / "thread_history_1.sqlite", sql);
    const fs::path fork = start_conversation(home, source.parent_path(), "t-third", "anthropic", 0);
    write_continuation(home, fork, "t-third", "t-third", "t-src", static_cast<std::int64_t>(cut + turns[0].size()),
                       "anthropic");
    ASSERT_EQ(outcome(finish(home, false)), "ok");
    EXPECT_EQ(read_all(source),
              original + (stop == kPowerLossLostTurn ? std::string(turns[0].size(), '\0') : turns[0]) + turns[1]);
    expect_offsets_follow({{fork, source, turns[1]}});
  }
}
#endif

}  // namespace
}  // namespace oxtaven::thread_provider
