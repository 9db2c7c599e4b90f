#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "account/thread_history/offset_store.h"
#include "account/thread_history/rewrite_record.h"
#include "account/thread_history/thread_fixture.h"
#include "account/thread_history/thread_migration.h"
#include "account/thread_history/thread_rollback_plan.h"
#include "support/temp_dir.h"

namespace oxtaven::thread_provider {
namespace {

namespace fs = std::filesystem;
using testing::HeaderShape;
using testing::TempDir;

std::string outcome(const Status& s) { return s ? "ok" : s.error(); }

// Makes a file read-only for this process until released: without write permission for an
// ordinary user, immutable for root (whom file modes do not stop), where the file system allows.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(fs::path path) : path_(std::move(path)) { ok_ = set(true); }
  ~ReadOnlyFile() { release(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  bool ok() const { return ok_; }
  void release() {
    if (ok_) set(false);
    ok_ = false;
  }

 private:
  bool set(bool read_only) {
    if (::geteuid() != 0) return ::chmod(path_.c_str(), read_only ? 0400 : 0600) == 0;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = read_only ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path path_;
  bool ok_ = false;
};
std::string read(const fs::path& p) { return fs_ops::read_file(p).value_or("<unreadable>"); }
void overwrite(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}
// Puts `bytes` in place of `p` as a copy does: a new file renamed over it.
void copy_over(const fs::path& p, std::string_view bytes) {
  fs::path copy = p;
  copy += ".copy";
  overwrite(copy, bytes);
  fs::rename(copy, p);
}

const std::string kStoreRefusal =
    "会话分页索引记录已损坏或过旧，已保留恢复记录；再试一次将按会话文件重建分页索引，会话内容不变";

// Thread "grow" gets a whole-file rewrite, thread "patch" a header patch.
testing::HomeSpec two_threads() {
  return {
      .threads = {{.id = "grow", .provider = "openai"},
                  {.id = "patch", .provider = "openai", .shape = HeaderShape::kTrailingSpaces, .trailing_spaces = 4}}};
}

// What a header rewrite between the two providers reads as when a stop cuts it inside the value:
// Codex may set the row from it, and the roll back takes that row back with the others.
TEST(ThreadRollBack, TellsAProviderAStopToreFromAnyOther) {
  Pending pending;
  pending.from = "Oxtaven";
  pending.to = "openrouter";
  const std::pair<std::string_view, bool> cases[] = {
      {"openrou", true},     {"oxtaven", true},     {"Openrouter", true},     {"Oxtaventer", true},
      {"Oxtaven", false},    {"openrouter", false}, {"Optaven", false},       {"Oxtaven ", false},
      {"opentaven", false},  {"openai", false},     {"", false}};
  for (const auto& [provider, torn] : cases) EXPECT_EQ(torn_provider(provider, pending), torn) << provider;
  pending.to = "oa";
  EXPECT_TRUE(torn_provider("oataven", pending));
  EXPECT_TRUE(torn_provider("Ox", pending));
  EXPECT_FALSE(torn_provider("oaaven", pending));
  EXPECT_FALSE(torn_provider("oa", pending));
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
      // Written beside it and renamed over it, as a copy replaces a file: removing the file first
      // would let the file system hand the copy the freed inode number.
      {"a patched file replaced by a same-byte copy",
       [](auto&, auto& paths) {
         copy_over(paths[1], read(paths[1]));
         return std::string();
       },
       "ok"},
      {"a patched file replaced by a copy whose header is torn between both versions",
       [](auto& home, auto& paths) {
         auto pending = read_journal(home / kJournalName);
         const HeaderPatch& patch = pending->headers.at(0);
         std::size_t i = 0;
         while (patch.original[i] == patch.updated[i]) ++i;
         std::string torn = read(paths[1]);
         torn[i] = patch.original[i];
         copy_over(paths[1], torn);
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
  pending->format = 0;
  ASSERT_TRUE(durable_journal(home / kJournalName, *pending));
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
    pending->format = 0;
    ASSERT_TRUE(durable_journal(home / kJournalName, *pending));
    fs::remove(*pending->temporary_backups / kOffsetStoreName);
    if (row_gone) {
      testing::exec_sql(home / "thread_history_1.sqlite",
                        "DELETE FROM thread_turns WHERE thread_id='grow' AND rollout_byte_offset=0");
    }
    EXPECT_EQ(outcome(finish(home.path(), false)), row_gone ? "会话分页索引已变化，已保留恢复记录" : "ok");
    if (!row_gone) {
      EXPECT_EQ(testing::capture(home.path()), before);
    }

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
  // A store damaged in any way is refused once, then the rows are rebuilt from the files' lines.
  const std::string offsets_text = kStoreRefusal;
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
    const auto before = testing::capture(home.path());
    ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok") << c.name;
    auto pending = read_journal(home / kJournalName);
    ASSERT_TRUE(pending) << c.name;
    c.spoil(*pending);
    EXPECT_EQ(outcome(finish(home.path(), false)), c.expected) << c.name;
    EXPECT_TRUE(fs::exists(home / kJournalName)) << c.name;
    if (c.expected != kStoreRefusal) continue;
    EXPECT_EQ(outcome(finish(home.path(), false)), "ok") << c.name;
    EXPECT_EQ(testing::capture(home.path()), before) << c.name;
  }
}

// A journal of this version's format has its offset store written before it; a store that is
// gone, empty or lacks what it noted is damage, not a state of this program's. The roll back
// refuses it before anything changes and keeps the journal, the backups and the store as they
// are; with the right store back it finishes. A migration without the history database still
// writes a store, with no snapshots, and needs none.
TEST(ThreadRollBack, AStoreThatLostWhatTheJournalNeedsIsRefusedAndKeepsEverything) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& store)> spoil;
  };
  const Case cases[] = {
      {"gone", [](const fs::path& store) { fs::remove(store); }},
      {"empty", [](const fs::path& store) { overwrite(store, ""); }},
      {"without its note", [](const fs::path& store) { testing::exec_sql(store, "DELETE FROM noted"); }},
      {"without a snapshot", [](const fs::path& store) { testing::exec_sql(store, "DELETE FROM sets WHERE kind=0"); }},
  };
  for (const auto& c : cases) {
    TempDir home;
    testing::make_codex_home(home.path(), two_threads());
    const auto before = testing::capture(home.path());
    ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok") << c.name;
    auto pending = read_journal(home / kJournalName);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->format, kJournalFormat);
    const fs::path folder = *pending->temporary_backups, store = folder / kOffsetStoreName;
    const std::string right = read(store);
    c.spoil(store);
    const auto migrated = testing::capture(home.path());
    const auto backups = testing::read_tree(folder);
    EXPECT_EQ(outcome(finish(home.path(), false)), kStoreRefusal) << c.name;
    EXPECT_EQ(testing::capture(home.path()), migrated) << c.name;
    EXPECT_TRUE(fs::exists(home / kJournalName)) << c.name;
    EXPECT_EQ(testing::read_tree(folder), backups) << c.name;
    overwrite(store, right);
    EXPECT_EQ(outcome(finish(home.path(), false)), "ok") << c.name;
    EXPECT_EQ(testing::capture(home.path()), before) << c.name;
  }

  TempDir home;
  testing::HomeSpec spec = two_threads();
  spec.history_database = false;
  testing::make_codex_home(home.path(), spec);
  const auto before = testing::capture(home.path());
  ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok");
  EXPECT_TRUE(fs::exists(*read_journal(home / kJournalName)->temporary_backups / kOffsetStoreName));
  EXPECT_EQ(outcome(finish(home.path(), false)), "ok");
  EXPECT_EQ(testing::capture(home.path()), before);
}

// The store waits for a lock another process holds, as the index does; held past the wait, or a
// store that cannot be written, the roll back answers in the user's language, keeps everything,
// and finishes once the trouble is gone.
TEST(ThreadRollBack, AStoreLockedOrReadOnlyWaitsOrRefusesAndFinishesLater) {
  const std::string busy = "会话分页索引记录正被其他程序占用，已保留恢复记录，请稍后重试";
  const std::string read_only = "会话分页索引记录无法写入，已保留恢复记录，请确认 Codex 文件夹可写入后重试";
  const auto migrated_home = [](TempDir& home, testing::HomeState& before) {
    testing::make_codex_home(home.path(), two_threads());
    before = testing::capture(home.path());
    EXPECT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok");
    return *read_journal(home / kJournalName)->temporary_backups / kOffsetStoreName;
  };
  const auto locking = [](const fs::path& store) {
    return [store] {
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
          sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
        ::_exit(3);
    };
  };
  {
    // Held past a short wait: refused; let go: finished.
    TempDir home;
    testing::HomeState before;
    const fs::path store = migrated_home(home, before);
    const auto migrated = testing::capture(home.path());
    const std::string kept = read(store);
    auto holder = std::make_unique<testing::HoldingChild>(locking(store));
    ASSERT_TRUE(holder->ready());
    EXPECT_EQ(outcome(finish(home.path(), false, {std::chrono::milliseconds(100)})), busy);
    EXPECT_EQ(testing::capture(home.path()), migrated);
    EXPECT_TRUE(fs::exists(home / kJournalName));
    EXPECT_EQ(read(store), kept);
    holder.reset();
    EXPECT_EQ(outcome(finish(home.path(), false)), "ok");
    EXPECT_EQ(testing::capture(home.path()), before);
  }
  {
    // Let go within the wait: the roll back waits for it and finishes.
    TempDir home;
    testing::HomeState before;
    const fs::path store = migrated_home(home, before);
    auto holder = std::make_unique<testing::HoldingChild>(locking(store));
    ASSERT_TRUE(holder->ready());
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      holder.reset();
    });
    EXPECT_EQ(outcome(finish(home.path(), false)), "ok");
    release.join();
    EXPECT_EQ(testing::capture(home.path()), before);
  }
  {
    // Root writes through file modes, so the store is made immutable instead; another user gets
    // a file without write permission.
    TempDir home;
    testing::HomeState before;
    const fs::path store = migrated_home(home, before);
    const auto migrated = testing::capture(home.path());
    const std::string kept = read(store);
    ReadOnlyFile locked(store);
    if (!locked.ok()) GTEST_SKIP() << "this file system cannot make a file read-only for root";
    EXPECT_EQ(outcome(finish(home.path(), false)), read_only);
    EXPECT_EQ(testing::capture(home.path()), migrated);
    EXPECT_TRUE(fs::exists(home / kJournalName));
    EXPECT_EQ(read(store), kept);
    locked.release();
    EXPECT_EQ(outcome(finish(home.path(), false)), "ok");
    EXPECT_EQ(testing::capture(home.path()), before);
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
