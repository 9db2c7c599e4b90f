#include "account/thread_history/thread_migration.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "account/thread_history/offset_store.h"
#include "account/thread_history/thread_fixture.h"
#include "account/thread_history/thread_test_hooks.h"
#include "support/temp_dir.h"

namespace oxtaven::thread_provider {
namespace {

namespace fs = std::filesystem;
using testing::HeaderShape;
using testing::HomeSpec;
using testing::TempDir;

constexpr std::string_view kInUse = "会话仍在被其他程序使用，请退出后重试切换";

std::string outcome(const Status& s) { return s ? "ok" : s.error(); }

std::string read(const fs::path& p) { return fs_ops::read_file(p).value_or("<unreadable>"); }

void append(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::app | std::ios::binary) << bytes; }

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool has_thread_backups(const fs::path& home) {
  if (!fs::exists(home / "backups-llm")) return false;
  for (auto& e : fs::directory_iterator(home / "backups-llm"))
    if (e.path().filename().string().starts_with("threads-")) return true;
  return false;
}

// Sets the step hook for one scope.
struct StepHook {
  explicit StepHook(test_hooks::StepHook hook) { previous = test_hooks::set_step_hook(std::move(hook)); }
  ~StepHook() { test_hooks::set_step_hook(previous); }
  test_hooks::StepHook previous;
};

TEST(ThreadMigration, NothingToDo) {
  TempDir dir;
  EXPECT_EQ(outcome(migrate(dir / "does-not-exist", "openai", "openai", "s")), "ok");  // nothing is opened
  EXPECT_EQ(outcome(migrate(dir.path(), "openai", "Oxtaven", "s")), "ok");             // no state database
  EXPECT_FALSE(fs::exists(dir / kStateDatabase));

  struct Case {
    const char* name;
    HomeSpec spec;
  };
  const Case cases[] = {
      {"every rollout file missing",
       {.threads = {{.id = "a", .provider = "openai", .write_file = false},
                    {.id = "b", .provider = "openai", .write_file = false}}}},
      {"no thread of the old provider", {.threads = {{.id = "a", .provider = "anthropic"}}}},
  };
  for (const auto& c : cases) {
    TempDir home;
    testing::make_codex_home(home.path(), c.spec);
    auto before = testing::capture(home.path());
    EXPECT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok") << c.name;
    EXPECT_EQ(testing::capture(home.path()), before) << c.name;
    EXPECT_FALSE(fs::exists(home / kJournalName)) << c.name;
    EXPECT_FALSE(fs::exists(home / "backups-llm")) << c.name;
  }
}

TEST(ThreadMigration, MixedHomeIsMigratedAndRolledBackExactly) {
  for (bool history : {true, false}) {
    TempDir dir;
    // The home is reached through a link, as a resolved path never is.
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "codex");
    fs::path home = dir / "codex";
    auto paths = testing::make_codex_home(home, testing::mixed_home(history));
    auto before = testing::capture(home);

    const mode_t previous_umask = ::umask(027);
    auto migrated_ok = outcome(migrate(home, "openai", "Oxtaven", "17"));
    ::umask(previous_umask);
    ASSERT_EQ(migrated_ok, "ok") << history;
    auto pending = read_journal(home / kJournalName);
    ASSERT_TRUE(pending) << pending.error();
    // One byte longer: compact, spaced and archived headers grow; the padded one absorbs it.
    ASSERT_EQ(pending->files.size(), 3u);
    EXPECT_EQ(pending->files[0].id, "t-compact");
    EXPECT_EQ(pending->files[0].delta, 1);
    EXPECT_EQ(pending->files[0].path, fs::canonical(paths[0]));
    // The offset snapshots lie in the backup folder, not in the journal.
    EXPECT_TRUE(pending->offsets.empty());
    ASSERT_EQ(pending->headers.size(), 1u);
    EXPECT_EQ(pending->headers[0].id, "t-padded");
    ASSERT_TRUE(pending->temporary_backups);
    EXPECT_EQ(pending->temporary_backups->parent_path(), home / "backups-llm");
    EXPECT_TRUE(pending->temporary_backups->filename().string().starts_with("threads-17-"));
    // Backup folders hold copies of the sessions: private whatever the umask.
    EXPECT_EQ(mode_of(home / "backups-llm"), 0700u);
    EXPECT_EQ(mode_of(*pending->temporary_backups), 0700u);
    EXPECT_EQ(mode_of(pending->files[0].backup), 0600u);
    // The offset store is written with or without history, so a lost one is never taken for a
    // migration without offsets.
    EXPECT_EQ(pending->format, kJournalFormat);
    EXPECT_EQ(mode_of(*pending->temporary_backups / kOffsetStoreName), 0600u);
    EXPECT_EQ(read(pending->files[0].backup),
              before.files.at("sessions/2025/01/02/rollout-2025-01-02T03-04-05-t-compact.jsonl"));

    auto migrated = testing::dump_index(home);
    EXPECT_NE(migrated.find("'t-compact'|'" + paths[0].string() + "'|'Oxtaven'"), std::string::npos);
    EXPECT_NE(migrated.find("'t-archived'|'" + paths[3].string() + "'|'Oxtaven'"), std::string::npos);
    EXPECT_NE(migrated.find("'t-padded'|'" + paths[2].string() + "'|'Oxtaven'"), std::string::npos);
    EXPECT_NE(migrated.find("'t-missing'|'" + paths[5].string() + "'|'openai'"), std::string::npos);
    EXPECT_NE(migrated.find("'t-other'|'" + paths[4].string() + "'|'anthropic'"), std::string::npos);
    std::string compact = read(paths[0]);
    EXPECT_TRUE(compact.starts_with(testing::session_header({.id = "t-compact", .provider = "Oxtaven"})));
    EXPECT_EQ(compact.size(),
              before.files.at("sessions/2025/01/02/rollout-2025-01-02T03-04-05-t-compact.jsonl").size() + 1);
    EXPECT_EQ(read(paths[2]).size(), fs::file_size(paths[2]));
    if (history) {
      // Every offset above 0 of a grown thread moved by one; the header patch moved nothing.
      auto turns_before = before.index.substr(before.index.find("'turn'"));
      EXPECT_NE(turns_before.find("'t-compact'|0|NULL"), std::string::npos);
      EXPECT_NE(migrated.find("'t-compact'|0|NULL"), std::string::npos);
      auto start = std::to_string(testing::session_header({.id = "t-compact", .provider = "openai"}).size());
      auto moved = std::to_string(std::stoi(start) + 1);
      EXPECT_NE(before.index.find("'t-compact'|" + start + "|"), std::string::npos);
      EXPECT_NE(migrated.find("'t-compact'|" + moved + "|"), std::string::npos);
      auto padded = std::to_string(
          testing::session_header(
              {.id = "t-padded", .provider = "openai", .shape = HeaderShape::kTrailingSpaces, .trailing_spaces = 2})
              .size());
      EXPECT_NE(migrated.find("'t-padded'|" + padded + "|"), std::string::npos);
    }

    ASSERT_EQ(outcome(finish(home, false)), "ok");
    EXPECT_EQ(testing::capture(home), before);
    EXPECT_FALSE(fs::exists(home / kJournalName));
    EXPECT_FALSE(has_thread_backups(home));

    ASSERT_EQ(outcome(migrate(home, "openai", "Oxtaven", "18")), "ok");
    auto applied = testing::capture(home);
    ASSERT_EQ(outcome(finish(home, true)), "ok");
    ASSERT_EQ(outcome(finish(home, true)), "ok");
    EXPECT_EQ(testing::capture(home), applied);
    EXPECT_FALSE(fs::exists(home / kJournalName));
    EXPECT_FALSE(has_thread_backups(home));
  }
}

TEST(ThreadMigration, GrowingAndBack) {
  TempDir dir;
  fs::path home = dir.path();
  auto paths = testing::make_codex_home(home, {.threads = {{.id = "a", .provider = "openai"}}});
  auto original = read(paths[0]);
  ASSERT_EQ(outcome(migrate(home, "openai", "openai1", "s")), "ok");
  ASSERT_EQ(outcome(finish(home, true)), "ok");
  auto grown = testing::dump_index(home);

  ASSERT_EQ(outcome(migrate(home, "openai1", "openai", "s")), "ok");
  auto pending = read_journal(home / kJournalName);
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->files.empty());
  EXPECT_EQ(pending->headers.size(), 1u);
  EXPECT_FALSE(pending->temporary_backups);
  EXPECT_FALSE(has_thread_backups(home));
  ASSERT_EQ(outcome(finish(home, true)), "ok");

  // The header keeps its grown length (one space of padding), so the offsets stay where they are.
  std::string back = read(paths[0]);
  EXPECT_EQ(back.size(), original.size() + 1);
  EXPECT_NE(back.find(R"("model_provider":"openai" }})"), std::string::npos);
  auto index = testing::dump_index(home);
  EXPECT_EQ(index.substr(index.find("'turn'")), grown.substr(grown.find("'turn'")));
}

TEST(ThreadMigration, RefusalsLeaveEverythingAsItWas) {
  struct Case {
    const char* name;
    std::vector<testing::ThreadSpec> threads;
    std::string expected;
  };
  const Case cases[] = {
      {"a header names another provider than its row",
       {{.id = "a", .provider = "openai"}, {.id = "b", .provider = "openai", .header_provider = "azure"}},
       "会话记录与索引不一致，账号未切换"},
      {"a header names another thread",
       {{.id = "a", .provider = "openai"}, {.id = "b", .provider = "openai", .header_id = "zz"}},
       "会话编号与索引不一致，账号未切换"},
      {"a provider written with escapes",
       {{.id = "a", .provider = "openai"}, {.id = "b", .provider = "openai", .shape = HeaderShape::kUnicodeEscaped}},
       "会话账号字段格式无效"},
      {"a first line that is no session header",
       {{.id = "a", .provider = "openai"}, {.id = "b", .provider = "openai", .shape = HeaderShape::kOtherType}},
       "会话记录与索引不一致，账号未切换"},
  };
  for (const auto& c : cases) {
    TempDir home;
    auto paths = testing::make_codex_home(home.path(), {.threads = c.threads});
    auto before = testing::capture(home.path());
    // Each refusal names the conversation and its file.
    EXPECT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), c.expected + "：会话 b，" + paths[1].string())
        << c.name;
    EXPECT_EQ(testing::capture(home.path()), before) << c.name;
    EXPECT_FALSE(fs::exists(home / kJournalName)) << c.name;
    EXPECT_FALSE(has_thread_backups(home.path())) << c.name;
  }
}

TEST(ThreadMigration, RefusalsOfTheEnvironment) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<testing::HoldingChild>(const fs::path& home, const std::vector<fs::path>& paths)>
        setup;
    std::string expected;
  };
  const Case cases[] = {
      {"a journal is pending",
       [](const fs::path& home, auto&) {
         std::ofstream(home / kJournalName) << "{}";
         return nullptr;
       },
       "上次账号切换尚未恢复完成，请先重试恢复"},
      {"Codex holds a rollout file",
       [](const fs::path&, auto& paths) {
         return std::make_unique<testing::HoldingChild>(testing::flock_of(paths[1]));
       },
       std::string(kInUse)},
      {"Codex writes its index",
       [](const fs::path& home, auto&) {
         return std::make_unique<testing::HoldingChild>([home] {
           sqlite3* db = nullptr;
           sqlite3_open_v2((home / "state_5.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
           if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) ::_exit(3);
         });
       },
       "database is locked"},
      {"a rollout file links out of the home",
       [](const fs::path& home, auto& paths) {
         std::ofstream(home.parent_path() / "outside.jsonl") << read(paths[1]);
         fs::remove(paths[1]);
         fs::create_symlink(home.parent_path() / "outside.jsonl", paths[1]);
         return nullptr;
       },
       "会话文件位于当前数据目录之外，账号未切换"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path home = dir / "codex";
    auto paths = testing::make_codex_home(
        home, {.threads = {{.id = "a", .provider = "openai"}, {.id = "b", .provider = "openai"}}});
    auto holder = c.setup(home, paths);
    if (holder) {
      ASSERT_TRUE(holder->ready()) << c.name;
    }
    auto before = testing::capture(home);
    EXPECT_EQ(outcome(migrate(home, "openai", "Oxtaven", "s", {.busy_timeout = std::chrono::milliseconds(50)})),
              c.expected)
        << c.name;
    EXPECT_EQ(testing::capture(home), before) << c.name;
    EXPECT_FALSE(has_thread_backups(home)) << c.name;
  }
}

// Thread "a" grows (whole-file rewrite), thread "b" has room for the new name (header patch).
HomeSpec grow_and_patch() {
  return {.threads = {{.id = "a", .provider = "openai"},
                      {.id = "b", .provider = "openai", .shape = HeaderShape::kTrailingSpaces, .trailing_spaces = 3}}};
}

// A writer that ignores Codex's writer lock appends after the journal is written: the migration
// refuses, rolls back what it applied, keeps the line, and leaves no journal behind.
TEST(ThreadMigration, ALineAppendedDuringTheMigrationIsRefusedAndRolledBack) {
  struct Case {
    const char* name;
    std::size_t thread;  // which file the writer appends to
    const char* step;    // after which step
  };
  const Case cases[] = {
      {"header patch", 1, "journal"},
      {"whole-file rewrite", 0, "journal"},
      {"header patch after the rewrite", 1, "rewrite"},
  };
  for (const auto& c : cases) {
    TempDir home;
    auto paths = testing::make_codex_home(home.path(), grow_and_patch());
    auto before = testing::capture(home.path());
    const std::string line = "{\"type\":\"event_msg\"}\n";
    {
      StepHook hook([&](std::string_view step) {
        if (step == c.step) append(paths[c.thread], line);
      });
      EXPECT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), kInUse) << c.name;
    }
    EXPECT_FALSE(fs::exists(home / kJournalName)) << c.name;
    before.files[fs::relative(paths[c.thread], home.path()).string()] += line;
    EXPECT_EQ(testing::capture(home.path()), before) << c.name;
    EXPECT_FALSE(has_thread_backups(home.path())) << c.name;
    EXPECT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok") << c.name;
  }
}

// Codex with a thread loaded holds its writer lock: the migration refuses and changes nothing;
// once Codex lets go it succeeds. The roll back waits for the lock the same way.
TEST(ThreadMigration, ALoadedThreadRefusesTheMigrationAndItsRollBack) {
  for (std::size_t loaded : {0u, 1u}) {  // a growing thread, a header patch
    TempDir home;
    auto paths = testing::make_codex_home(home.path(), grow_and_patch());
    auto before = testing::capture(home.path());
    const std::string id = loaded == 0 ? "a" : "b";
    {
      testing::HoldingChild codex(testing::codex_with_thread_loaded(home.path(), id, paths[loaded]));
      ASSERT_TRUE(codex.ready());
      EXPECT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), kInUse) << id;
      EXPECT_EQ(testing::capture(home.path()), before) << id;
      EXPECT_FALSE(fs::exists(home / kJournalName)) << id;
      EXPECT_FALSE(has_thread_backups(home.path())) << id;
    }
    ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok") << id;
    auto migrated = testing::capture(home.path());
    {
      testing::HoldingChild codex(testing::codex_with_thread_loaded(home.path(), id, paths[loaded]));
      ASSERT_TRUE(codex.ready());
      EXPECT_EQ(outcome(finish(home.path(), false)), kInUse) << id;
      EXPECT_EQ(testing::capture(home.path()), migrated) << id;
    }
    EXPECT_EQ(outcome(finish(home.path(), false)), "ok") << id;
    EXPECT_EQ(testing::capture(home.path()), before) << id;
  }
}

// A growing header is written in place: a writer that kept the file open (Codex's O_APPEND
// handle) writes into the file everyone reads, and the file keeps its mode.
TEST(ThreadMigration, AGrowingFileKeepsItsIdentityAndMode) {
  TempDir home;
  auto paths = testing::make_codex_home(home.path(), {.threads = {{.id = "a", .provider = "openai"}}});
  ::chmod(paths[0].c_str(), 0644);
  struct stat st {};
  ASSERT_EQ(::stat(paths[0].c_str(), &st), 0);
  const ino_t inode = st.st_ino;
  int handle = ::open(paths[0].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok");
  ASSERT_EQ(outcome(finish(home.path(), true)), "ok");
  const std::string line = "{\"late\":1}\n";
  ASSERT_EQ(::write(handle, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(handle);
  ASSERT_EQ(::stat(paths[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  std::string content = read(paths[0]);
  EXPECT_TRUE(content.starts_with(testing::session_header({.id = "a", .provider = "openai", .header_provider = "Oxtaven"})));
  EXPECT_TRUE(content.ends_with(line));
}

// A `backups-llm` that is a symbolic link is never followed: nothing is written through it.
TEST(ThreadMigration, ALinkedBackupsFolderIsRefused) {
  TempDir dir;
  const fs::path home = dir / "codex";
  testing::make_codex_home(home, {.threads = {{.id = "a", .provider = "openai"}}});
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", home / "backups-llm");
  auto before = testing::capture(home);
  EXPECT_NE(outcome(migrate(home, "openai", "Oxtaven", "s")), "ok");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
  EXPECT_EQ(testing::capture(home), before);
  EXPECT_FALSE(fs::exists(home / kJournalName));
}

// An archive stopped between its copy and its removal leaves two files of one name; which one
// Codex reads is not the switch's to guess. The refusal names both and says what clears it, and
// once one is moved away the switch goes through.
TEST(ThreadMigration, TwoFilesOfOneNameAreNamedUntilOneIsMovedAway) {
  TempDir dir;
  const fs::path home = dir.path();
  HomeSpec spec;
  spec.threads = {{.id = "t-copied", .provider = "openai"}};
  const auto paths = testing::make_codex_home(home, spec);
  const fs::path copy = home / "archived_sessions" / paths[0].filename();
  fs::create_directories(copy.parent_path());
  fs::copy_file(paths[0], copy);
  const auto before = testing::capture(home);
  const std::string refusal = outcome(migrate(home, "openai", "Oxtaven-relay", "s"));
  EXPECT_TRUE(refusal == "会话历史链接无效，账号未切换：会话 t-copied 有两个同名记录文件 " + copy.string() + " 和 " +
                             paths[0].string() + "，请移走其中一个后重试" ||
              refusal == "会话历史链接无效，账号未切换：会话 t-copied 有两个同名记录文件 " + paths[0].string() +
                             " 和 " + copy.string() + "，请移走其中一个后重试")
      << refusal;
  EXPECT_EQ(testing::capture(home), before);
  fs::remove(copy);
  EXPECT_EQ(outcome(migrate(home, "openai", "Oxtaven-relay", "s")), "ok");
  EXPECT_EQ(outcome(finish(home, true)), "ok");
}

}  // namespace
}  // namespace oxtaven::thread_provider
