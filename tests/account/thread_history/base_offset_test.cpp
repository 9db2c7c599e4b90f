// Later files of a conversation (a revision, or a fork's first file in another conversation)
// name the byte of their base file where the inherited history ends. A switch that grows the
// base's header moves that byte; the later file's header must move with it, and a roll back
// must put it back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "account/thread_history/thread_fixture.h"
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

// Where the first turn of `file` ends: behind its header and the turn's two lines.
std::int64_t first_turn_end(const fs::path& file) {
  const std::string bytes = read_all(file);
  std::size_t at = 0;
  for (int line = 0; line < 3; ++line) at = bytes.find('\n', at) + 1;
  return static_cast<std::int64_t>(at);
}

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

#ifdef OXTAVEN_TEST_HOOKS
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
#endif

}  // namespace
}  // namespace oxtaven::thread_provider
