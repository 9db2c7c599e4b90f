#include "account/thread_history/thread_history_db.h"

#include <gtest/gtest.h>

#include <fstream>

#include "account/thread_history/thread_fixture.h"
#include "support/temp_dir.h"

namespace oxtaven::thread_provider {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kNewer = "当前 ChatGPT 会话数据库版本暂不支持迁移，原始数据已保留";
constexpr std::string_view kOtherState = "当前 ChatGPT 会话数据库版本暂不支持迁移，账号未切换";
constexpr std::string_view kSchema = "当前 ChatGPT 会话数据库结构暂不支持迁移，原始数据已保留";

void touch(const fs::path& p) { std::ofstream(p) << ""; }

// What prepare_index makes of a home: "none", "history", "no history" or the error text.
std::string outcome(const fs::path& home) {
  auto prepared = prepare_index(home);
  if (!prepared) return prepared.error();
  if (!*prepared) return "none";
  return (*prepared)->history_attached ? "history" : "no history";
}

TEST(ThreadHistoryDb, VersionChecksAndAttachment) {
  struct Case {
    const char* name;
    bool state5;
    bool history1;
    std::vector<const char*> extra;
    std::string_view expected;
  };
  const Case cases[] = {
      {"no database at all", false, false, {"config.toml"}, "none"},
      {"only an older state database", false, false, {"state_4.sqlite"}, kOtherState},
      {"no state_5 but an odd state name", false, false, {"state_.sqlite"}, kOtherState},
      {"newer state beside state_5", true, true, {"state_6.sqlite"}, kNewer},
      {"newer state with a plus sign", true, true, {"state_+6.sqlite"}, kNewer},
      {"newer thread history", true, true, {"thread_history_2.sqlite"}, kNewer},
      {"names the version check ignores",
       true,
       true,
       {"state_x.sqlite", "state_.sqlite", "state_5.sqlite-wal", "state_99999999999.sqlite", "state_-7.sqlite",
        "thread_history_1.sqlite-shm", "thread_history_.sqlite"},
       "history"},
      {"older versions pass", true, true, {"state_4.sqlite", "thread_history_0.sqlite"}, "history"},
      {"no thread history database", true, false, {}, "no history"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path home = dir / "codex";
    fs::create_directories(home);
    if (c.state5) testing::make_codex_home(home, {.threads = {}, .history_database = c.history1});
    for (const char* name : c.extra) touch(home / name);
    EXPECT_EQ(outcome(home), c.expected) << c.name;
    if (!c.state5) {
      EXPECT_FALSE(fs::exists(home / kStateDatabase)) << c.name << ": a database was created";
    }
  }
}

TEST(ThreadHistoryDb, SchemaRefusalDropsTheLibraryText) {
  struct Case {
    const char* name;
    const char* database;
    const char* sql;
  };
  const Case cases[] = {
      {"threads without model_provider", "state_5.sqlite",
       "ALTER TABLE threads RENAME COLUMN model_provider TO provider"},
      {"no thread_turns", "thread_history_1.sqlite", "DROP TABLE thread_turns"},
      {"projection column renamed", "thread_history_1.sqlite",
       "ALTER TABLE thread_history_projection_state RENAME COLUMN next_rollout_byte_offset TO next"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing::make_codex_home(dir.path(), {});
    testing::exec_sql(dir / c.database, c.sql);
    EXPECT_EQ(outcome(dir.path()), kSchema) << c.name;
  }
}

TEST(ThreadHistoryDb, ShiftMovesOnlyOffsetsBehindTheHeader) {
  TempDir dir;
  testing::make_codex_home(dir.path(),
                           {.threads = {{.id = "a", .provider = "openai"}, {.id = "b", .provider = "openai"}}});
  auto history = dir / "thread_history_1.sqlite";
  testing::exec_sql(history,
                    "DELETE FROM thread_turns; DELETE FROM thread_history_projection_state;"
                    "INSERT INTO thread_turns VALUES ('a', 0, NULL), ('a', 120, 0), ('a', -4, 7), ('b', 120, 130);"
                    "INSERT INTO thread_history_projection_state VALUES ('a', 120), ('a', NULL), ('b', 5);");
  auto prepared = prepare_index(dir.path());
  ASSERT_TRUE(prepared && *prepared) << (prepared ? "" : prepared.error());
  auto& index = **prepared;

  auto before = snapshot_offsets(index.db, "a");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->turns, (std::vector<TurnOffsets>{{1, 0, std::nullopt}, {2, 120, 0}, {3, -4, 7}}));
  EXPECT_EQ(before->projections, (std::vector<ProjectionOffset>{{1, 120}, {2, std::nullopt}}));

  ASSERT_TRUE(shift_offsets(index.db, "a", 3, 0));
  ASSERT_TRUE(shift_offsets(index.db, "nobody", 3, 0));
  auto after = snapshot_offsets(index.db, "a");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->turns, (std::vector<TurnOffsets>{{1, 0, std::nullopt}, {2, 123, 0}, {3, -4, 10}}));
  EXPECT_EQ(after->projections, (std::vector<ProjectionOffset>{{1, 123}, {2, std::nullopt}}));
  auto other = snapshot_offsets(index.db, "b");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->turns, (std::vector<TurnOffsets>{{4, 120, 130}}));
  // Progress that already stands at the rewritten file's end was read in its new form.
  ASSERT_TRUE(shift_offsets(index.db, "b", 3, 5));
  other = snapshot_offsets(index.db, "b");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->turns, (std::vector<TurnOffsets>{{4, 123, 133}}));
  EXPECT_EQ(other->projections, (std::vector<ProjectionOffset>{{3, 5}}));

  auto empty = snapshot_offsets(index.db, "nobody");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->turns.empty() && empty->projections.empty());

  // Nothing of this is kept unless the caller commits.
  rollback(index.db);
  prepared->reset();
  EXPECT_NE(testing::dump_index(dir.path()).find("'turn'|2|'a'|120|0"), std::string::npos);
}

TEST(ThreadHistoryDb, ColumnsAreReadStrictly) {
  struct Case {
    const char* name;
    const char* database;
    const char* sql;
    std::string_view error;
  };
  const Case cases[] = {
      {"text offset", "thread_history_1.sqlite", "UPDATE thread_turns SET rollout_byte_offset='x12' WHERE rowid=2",
       "Invalid column type Text at index: 1, name: rollout_byte_offset"},
      {"real offset", "thread_history_1.sqlite",
       "UPDATE thread_history_projection_state SET next_rollout_byte_offset=1.5",
       "Invalid column type Real at index: 1, name: next_rollout_byte_offset"},
      {"NULL rollout path", "state_5.sqlite",
       "CREATE TABLE t2 AS SELECT * FROM threads; DROP TABLE threads;"
       "CREATE TABLE threads (id TEXT, rollout_path TEXT, model_provider TEXT);"
       "INSERT INTO threads VALUES ('a', NULL, 'openai')",
       "Invalid column type Null at index: 1, name: rollout_path"},
      {"blob id", "state_5.sqlite", "UPDATE threads SET id=x'61'", "Invalid column type Blob at index: 0, name: id"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing::make_codex_home(dir.path(), {.threads = {{.id = "a", .provider = "openai"}}});
    testing::exec_sql(dir / c.database, c.sql);
    auto prepared = prepare_index(dir.path());
    ASSERT_TRUE(prepared && *prepared) << c.name;
    auto& index = **prepared;
    std::string error;
    if (auto rows = threads_of_provider(index.db, "openai"); !rows) error = rows.error();
    if (auto snapshot = snapshot_offsets(index.db, "a"); error.empty() && !snapshot) error = snapshot.error();
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(ThreadHistoryDb, RowCountsAndProviderQueries) {
  TempDir dir;
  testing::make_codex_home(dir.path(), {.threads = {{.id = "a", .provider = "openai"}}});
  auto prepared = prepare_index(dir.path());
  ASSERT_TRUE(prepared && *prepared);
  auto& db = (*prepared)->db;
  EXPECT_EQ(guarded_provider_update(db, "Oxtaven", "a", "other"), 0);
  EXPECT_EQ(guarded_provider_update(db, "Oxtaven", "a", "openai"), 1);
  EXPECT_EQ(provider_of_thread(db, "a"), "Oxtaven");
  EXPECT_EQ(provider_of_thread(db, "missing"), std::unexpected(std::string("Query returned no rows")));
  EXPECT_EQ(turn_restore(db, {99, 1, 2}, "a"), 0);
  EXPECT_EQ(turn_restore(db, {1, std::nullopt, std::nullopt}, "a"), 1);
  EXPECT_EQ(projection_restore(db, {1, std::nullopt}, "b"), 0);
}

}  // namespace
}  // namespace oxtaven::thread_provider
