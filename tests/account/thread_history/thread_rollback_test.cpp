#include <gtest/gtest.h>

#include <fstream>

#include "account/thread_history/offset_store.h"
#include "account/thread_history/rewrite_record.h"
#include "account/thread_history/thread_fixture.h"
#include "account/thread_history/thread_migration.h"
#include "support/temp_dir.h"

namespace oxtaven::thread_provider {
namespace {

namespace fs = std::filesystem;
using testing::HeaderShape;
using testing::TempDir;

std::string outcome(const Status& s) { return s ? "ok" : s.error(); }
std::string read(const fs::path& p) { return fs_ops::read_file(p).value_or("<unreadable>"); }
void overwrite(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Thread "grow" gets a whole-file rewrite, thread "patch" a header patch.
testing::HomeSpec two_threads() {
  return {
      .threads = {{.id = "grow", .provider = "openai"},
                  {.id = "patch", .provider = "openai", .shape = HeaderShape::kTrailingSpaces, .trailing_spaces = 4}}};
}

TEST(ThreadRollBack, FinishWithoutJournal) {
  TempDir dir;
  EXPECT_EQ(outcome(finish(dir.path(), true)), "ok");
  EXPECT_EQ(outcome(finish(dir.path(), false)), "ok");
  std::ofstream(dir / kJournalName) << R"({"from":"a"})";
  EXPECT_EQ(outcome(finish(dir.path(), false)), "missing field `to` at line 1 column 12");
  std::ofstream(dir / kJournalName) << R"({"from":"a","to":"b"})";
  EXPECT_EQ(outcome(finish(dir.path(), false)), "会话索引缺失，无法恢复账号切换");
  EXPECT_TRUE(fs::exists(dir / kJournalName));
}

// What other programs may do between the migration and its roll back, and what the roll back
// makes of it.
TEST(ThreadRollBack, ToleratesWhatItCanAndKeepsTheJournalOtherwise) {
  struct Case {
    const char* name;
    // Changes the migrated home; returns the bytes appended to file `appended_to`, if any.
    std::function<std::string(const fs::path& home, const std::vector<fs::path>& paths)> change;
    std::string expected;
    std::size_t appended_to = 1;
  };
  const auto header_of = [](const fs::path& p) {
    std::string all = read(p);
    return all.substr(0, all.find('\n') + 1);
  };
  const Case cases[] = {
      {"nothing", [](auto&, auto&) { return std::string(); }, "ok"},
      {"a header torn between both versions",
       [&](auto&, auto& paths) {
         std::string migrated = header_of(paths[1]);
         std::string original = testing::session_header(two_threads().threads[1]);
         std::string torn = original;
         std::size_t at = original.find("\"openai\"") + 3;  // first bytes already rewritten
         torn.replace(0, at, migrated.substr(0, at));
         std::string all = read(paths[1]);
         overwrite(paths[1], torn + all.substr(torn.size()));
         return std::string();
       },
       "ok"},
      {"Codex appended to a patched file",
       [](auto&, auto& paths) {
         std::ofstream(paths[1], std::ios::app) << "{\"more\":1}\n";
         return std::string("{\"more\":1}\n");
       },
       "ok"},
      {"Codex appended to a rewritten file",
       [](auto&, auto& paths) {
         std::ofstream(paths[0], std::ios::app) << "{\"more\":1}\n";
         return std::string("{\"more\":1}\n");
       },
       "ok", 0},
      {"a rewritten file changed otherwise",
       [](auto&, auto& paths) {
         std::string all = read(paths[0]);
         all[all.size() - 2] = 'X';
         overwrite(paths[0], all);
         return std::string();
       },
       "会话 grow 已被其他应用改写，无法自动恢复；请将 {path} 移到别处后重试"},
      {"a patched header changed otherwise",
       [&](auto&, auto& paths) {
         std::string all = read(paths[1]);
         all[all.find("cwd")] = 'C';
         overwrite(paths[1], all);
         return std::string();
       },
       "会话头已被其他程序修改，已保留最新内容和恢复记录"},
      {"a patched file replaced by a copy",
       [](auto&, auto& paths) {
         // Written beside it and renamed over it, as a copy replaces a file: removing the file
         // first would let the file system hand the copy the freed inode number, and a file with
         // the same identity, length and header is the same file to the roll back.
         fs::path copy = paths[1];
         copy += ".copy";
         overwrite(copy, read(paths[1]));
         fs::rename(copy, paths[1]);
         return std::string();
       },
       "会话文件已被替换或截断，已保留恢复记录"},
      {"a patched file truncated",
       [](auto&, auto& paths) {
         fs::resize_file(paths[1], fs::file_size(paths[1]) - 1);
         return std::string();
       },
       "会话文件已被替换或截断，已保留恢复记录"},
      {"a provider changed by another program",
       [](auto& home, auto&) {
         testing::exec_sql(home / "state_5.sqlite", "UPDATE threads SET model_provider='azure' WHERE id='patch'");
         return std::string();
       },
       "会话账号已被其他程序修改，请重试切换"},
      {"a rewritten thread's provider changed by another program",
       [](auto& home, auto&) {
         testing::exec_sql(home / "state_5.sqlite", "UPDATE threads SET model_provider='azure' WHERE id='grow'");
         return std::string();
       },
       "会话账号已被其他程序修改，请重试切换"},
      {"an offset row deleted",
       [](auto& home, auto&) {
         testing::exec_sql(home / "thread_history_1.sqlite", "DELETE FROM thread_turns WHERE rowid=2");
         return std::string();
       },
       "会话分页索引已变化，已保留恢复记录"},
      {"the history database removed",
       [](auto& home, auto&) {
         fs::remove(home / "thread_history_1.sqlite");
         fs::remove(home / "thread_history_1.sqlite-wal");
         fs::remove(home / "thread_history_1.sqlite-shm");
         return std::string();
       },
       "会话分页索引缺失，已保留恢复记录"},
      {"the state database removed",
       [](auto& home, auto&) {
         for (const char* f : {"state_5.sqlite", "state_5.sqlite-wal", "state_5.sqlite-shm"}) fs::remove(home / f);
         return std::string();
       },
       "会话索引缺失，无法恢复账号切换"},
  };
  for (const auto& c : cases) {
    TempDir home;
    auto paths = testing::make_codex_home(home.path(), two_threads());
    auto before = testing::capture(home.path());
    ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok") << c.name;
    std::string appended = c.change(home.path(), paths);
    const bool indexed = fs::exists(home / "state_5.sqlite");
    const auto changed = indexed ? testing::capture(home.path()) : testing::HomeState{};
    std::string expected = c.expected;
    const bool move_away = expected.find("{path}") != std::string::npos;
    if (move_away) expected.replace(expected.find("{path}"), 6, fs::canonical(paths[0]).string());
    EXPECT_EQ(outcome(finish(home.path(), false)), expected) << c.name;
    EXPECT_EQ(fs::exists(home / kJournalName), c.expected != "ok") << c.name;
    // A refusal is decided before anything is written: no header, file or row has changed.
    if (c.expected != "ok" && indexed) {
      EXPECT_EQ(testing::capture(home.path()), changed) << c.name;
    }
    // What the text tells the user to do lets the roll back finish.
    if (move_away) {
      fs::rename(paths[0], home / "kept.jsonl");
      EXPECT_EQ(outcome(finish(home.path(), false)), "ok") << c.name;
    }
    if (c.expected == "ok") {
      before.files[fs::relative(paths[c.appended_to], home.path()).string()] += appended;
      EXPECT_EQ(testing::capture(home.path()), before) << c.name;
    }
  }
}

TEST(ThreadRollBack, OldJournalWithoutOffsetSnapshotsShiftsBack) {
  TempDir home;
  testing::make_codex_home(home.path(), two_threads());
  auto before = testing::capture(home.path());
  ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok");
  auto pending = read_journal(home / kJournalName);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(pending->offsets.empty());
  fs::remove(*pending->temporary_backups / kOffsetStoreName);
  ASSERT_EQ(outcome(finish(home.path(), false)), "ok");
  EXPECT_EQ(testing::capture(home.path()), before);
}

// Journals written before the snapshots moved into the backup folder hold them inline; those on
// users' disks still roll back from them, every row exactly as its snapshot says. A row gone
// since shows that the snapshot, not a shift, restored them.
TEST(ThreadRollBack, OldJournalWithInlineSnapshotsRestoresThem) {
  for (bool row_gone : {false, true}) {
    TempDir home;
    testing::make_codex_home(home.path(), two_threads());
    auto before = testing::capture(home.path());
    OffsetSnapshot snapshot;
    {
      auto index = prepare_index(home.path(), {}, false);
      ASSERT_TRUE(index && *index);
      snapshot = snapshot_offsets((*index)->db, "grow").value();
    }
    ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok");
    auto pending = read_journal(home / kJournalName);
    ASSERT_TRUE(pending);
    pending->offsets = {snapshot};
    ASSERT_TRUE(durable_journal(home / kJournalName, *pending));
    fs::remove(*pending->temporary_backups / kOffsetStoreName);
    if (row_gone)
      testing::exec_sql(home / "thread_history_1.sqlite",
                        "DELETE FROM thread_turns WHERE thread_id='grow' AND rollout_byte_offset=0");
    EXPECT_EQ(outcome(finish(home.path(), false)), row_gone ? "会话分页索引已变化，已保留恢复记录" : "ok");
    if (!row_gone) EXPECT_EQ(testing::capture(home.path()), before);

    // Without the history database such a journal cannot be rolled back.
    if (row_gone) {
      fs::remove(home / "thread_history_1.sqlite");
      EXPECT_EQ(outcome(finish(home.path(), false)), "会话分页索引缺失，已保留恢复记录");
      EXPECT_TRUE(fs::exists(home / kJournalName));
    }
  }
}

// A record the roll back cannot read as one it wrote is refused in the user's language, and the
// journal stays for a later try.
TEST(ThreadRollBack, UnreadableRecordsAreRefusedInTheirOwnText) {
  struct Case {
    const char* name;
    std::function<void(const Pending&)> spoil;
    std::string expected;
  };
  const std::string offsets_text = "会话分页索引已变化，已保留恢复记录";
  const Case cases[] = {
      {"kept lines whose record is not JSON",
       [](const Pending& p) { overwrite(rewrite_record_path(p.files[0].backup), "not JSON\nkept"); },
       "会话追加内容记录无效，已保留恢复记录"},
      {"an older restore record that is not JSON",
       [](const Pending& p) { overwrite(*p.temporary_backups / "restore-offsets-0.json", "{\"from\":"); },
       offsets_text},
      {"an offset store that is not a database",
       [](const Pending& p) { overwrite(*p.temporary_backups / kOffsetStoreName, std::string(8192, 'x')); },
       offsets_text},
      {"an offset store of another shape",
       [](const Pending& p) {
         testing::exec_sql(*p.temporary_backups / kOffsetStoreName, "DROP TABLE turns; CREATE TABLE turns (x)");
       },
       offsets_text},
      {"an offset store holding text for an offset",
       [](const Pending& p) {
         testing::exec_sql(*p.temporary_backups / kOffsetStoreName, "UPDATE turns SET start_offset='twelve'");
       },
       offsets_text},
  };
  for (const auto& c : cases) {
    TempDir home;
    testing::make_codex_home(home.path(), two_threads());
    ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok") << c.name;
    auto pending = read_journal(home / kJournalName);
    ASSERT_TRUE(pending) << c.name;
    c.spoil(*pending);
    EXPECT_EQ(outcome(finish(home.path(), false)), c.expected) << c.name;
    EXPECT_TRUE(fs::exists(home / kJournalName)) << c.name;
  }
}

// A journal must never make the roll back write outside the Codex home. The roll back looks for
// a thread's file where its row points first, so the recorded paths below matter once that file
// is gone.
TEST(ThreadRollBack, JournalEntriesPointingOutsideAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Pending&, const fs::path& home)> edit;
    std::string expected;
  };
  const std::string outside = "会话文件位于当前数据目录之外，账号未切换";
  const std::string backup_outside = "会话备份位于恢复记录目录之外，已保留恢复记录";
  const Case cases[] = {
      {"rewritten file outside the session folders",
       [](Pending& p, const fs::path& home) {
         fs::remove(p.files[0].path);
         p.files[0].path = home / "config.toml";
       },
       outside},
      {"rewritten file through a link out of the home",
       [](Pending& p, const fs::path& home) {
         fs::remove(p.files[0].path);
         p.files[0].path = home / "sessions/link.jsonl";
       },
       outside},
      {"backup outside its folder", [](Pending& p, const fs::path& home) { p.files[0].backup = home / "config.toml"; },
       backup_outside},
      {"backup climbing out of its folder",
       [](Pending& p, const fs::path&) { p.files[0].backup = p.files[0].backup.parent_path() / ".."; }, backup_outside},
      {"backup folder elsewhere",
       [](Pending& p, const fs::path& home) {
         p.temporary_backups = home / "threads-x";
         p.files[0].backup = home / "threads-x/0.jsonl";
       },
       backup_outside},
      {"no backup folder", [](Pending& p, const fs::path&) { p.temporary_backups.reset(); }, backup_outside},
      {"backups-llm replaced by a link",
       [](Pending&, const fs::path& home) {
         fs::rename(home / "backups-llm", home.parent_path() / "moved");
         fs::create_directory_symlink(home.parent_path() / "moved", home / "backups-llm");
       },
       backup_outside},
      {"patched file outside the session folders",
       [](Pending& p, const fs::path& home) {
         fs::remove(p.headers[0].path);
         p.headers[0].path = home / "config.toml";
       },
       outside},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path home = dir / "codex";
    testing::make_codex_home(home, two_threads());
    std::ofstream(home / "config.toml") << "model = \"x\"\n";
    std::ofstream(dir / "victim.jsonl") << "do not touch\n";
    fs::create_symlink(dir / "victim.jsonl", home / "sessions/link.jsonl");
    ASSERT_EQ(outcome(migrate(home, "openai", "Oxtaven", "s")), "ok") << c.name;
    auto pending = read_journal(home / kJournalName);
    ASSERT_TRUE(pending);
    c.edit(*pending, home);
    auto migrated = testing::capture(home);
    ASSERT_TRUE(durable_journal(home / kJournalName, *pending));
    EXPECT_EQ(outcome(finish(home, false)), c.expected) << c.name;
    EXPECT_EQ(testing::capture(home), migrated) << c.name;
    EXPECT_EQ(read(home / "config.toml"), "model = \"x\"\n") << c.name;
    EXPECT_EQ(read(dir / "victim.jsonl"), "do not touch\n") << c.name;
  }
}

}  // namespace
}  // namespace oxtaven::thread_provider
