#include "account/thread_history/thread_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/files.h"
#include "support/temp_dir.h"

namespace oxtaven::thread_provider {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

Pending sample() {
  return Pending{
      "openai",
      "Oxtaven",
      {{"t1", "/h/sessions/a.jsonl", "/h/backups-llm/threads-1-u/0.jsonl", 1}},
      {{"t1", {{1, 0, std::nullopt}, {2, 120, 130}}, {{1, std::nullopt}}}},
      {{"t2", "/h/sessions/b.jsonl", {2049, 77}, 300, "{\"x\":\"ab\"}\n", "{\"x\":\"c\" }\n"}},
      fs::path("/h/backups-llm/threads-1-u"),
  };
}

constexpr std::string_view kSampleJson =
    R"({"from":"openai","to":"Oxtaven","files":[["t1","/h/sessions/a.jsonl","/h/backups-llm/threads-1-u/0.jsonl",1]],)"
    R"("offsets":[{"id":"t1","turns":[[1,0,null],[2,120,130]],"projections":[[1,null]]}],)"
    R"("headers":[{"id":"t2","path":"/h/sessions/b.jsonl","identity":[2049,77],"file_len":300,)"
    R"("original":"{\"x\":\"ab\"}\n","updated":"{\"x\":\"c\" }\n"}],"temporary_backups":"/h/backups-llm/threads-1-u"})";

TEST(ThreadJournal, ByteFormatRoundTrips) {
  auto bytes = serialize_pending(sample());
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, kSampleJson);
  EXPECT_EQ(parse_pending(*bytes), sample());

  // A journal of this version says so at its end; one without the marker is an older one.
  Pending marked = sample();
  marked.format = kJournalFormat;
  auto marked_bytes = serialize_pending(marked);
  ASSERT_TRUE(marked_bytes) << marked_bytes.error();
  EXPECT_EQ(*marked_bytes, std::string(kSampleJson.substr(0, kSampleJson.size() - 1)) + ",\"format\":2}");
  EXPECT_EQ(parse_pending(*marked_bytes), marked);
  EXPECT_EQ(parse_pending(kSampleJson)->format, 0u);
  // The count of restore record batches follows once a roll back has committed one.
  marked.restore_batches = 3;
  marked_bytes = serialize_pending(marked);
  ASSERT_TRUE(marked_bytes) << marked_bytes.error();
  EXPECT_TRUE(marked_bytes->ends_with(",\"format\":2,\"restore_batches\":3}")) << *marked_bytes;
  EXPECT_EQ(parse_pending(*marked_bytes), marked);
  EXPECT_FALSE(parse_pending(kSampleJson)->restore_batches);
  // The way out of a shorter copy, once noted, and the turn rows the migration had seen.
  marked.keep_shorter_files = true;
  marked.turns_seen = 41;
  marked_bytes = serialize_pending(marked);
  ASSERT_TRUE(marked_bytes) << marked_bytes.error();
  EXPECT_TRUE(marked_bytes->ends_with(",\"format\":2,\"keep_shorter_files\":true,\"turns_seen\":41,\"restore_batches\":3}"))
      << *marked_bytes;
  EXPECT_EQ(parse_pending(*marked_bytes), marked);
  EXPECT_FALSE(parse_pending(kSampleJson)->keep_shorter_files);
  EXPECT_FALSE(parse_pending(kSampleJson)->turns_seen);
  // A patch that moves a base offset and keeps its provider.
  marked.base_shifts = {{"t2", 1}};
  marked.kept_providers = {{"t2", "anthropic"}};
  marked_bytes = serialize_pending(marked);
  ASSERT_TRUE(marked_bytes) << marked_bytes.error();
  EXPECT_TRUE(marked_bytes->ends_with(",\"base_shifts\":[[\"t2\",1]],\"kept_providers\":[[\"t2\",\"anthropic\"]]}"))
      << *marked_bytes;
  EXPECT_EQ(parse_pending(*marked_bytes), marked);
  EXPECT_EQ(kept_provider(marked, "t2"), "anthropic");
  EXPECT_FALSE(kept_provider(marked, "t1"));

  Pending bad = sample();
  bad.headers[0].path = "/h/sessions/\xff.jsonl";
  EXPECT_EQ(serialize_pending(bad), std::unexpected(std::string("path contains invalid UTF-8 characters")));
}

TEST(ThreadJournal, StrictReading) {
  struct Case {
    const char* name;
    std::string_view json;
    std::string expected;  // error text, or "ok"
  };
  const Case cases[] = {
      {"only from and to", R"({"from":"a","to":"b","extra":[1,{"deep":true}]})", "ok"},
      {"missing to", R"({"from":"a"})", "missing field `to` at line 1 column 12"},
      {"duplicate key", R"({"from":"a","to":"b","from":"a"})", "duplicate field `from` at line 1 column 27"},
      {"record of the wrong kind", R"([])", "invalid type: sequence, expected struct Pending at line 1 column 0"},
      {"header patch of the wrong kind", R"({"from":"a","to":"b","headers":[5]})",
       "invalid type: integer, expected struct HeaderPatch at line 1 column 33"},
      {"offset snapshot of the wrong kind", R"({"from":"a","to":"b","offsets":["x"]})",
       "invalid type: string, expected struct OffsetSnapshot at line 1 column 35"},
      // Errors never quote what the journal holds: it stores session headers.
      {"a stored header in the wrong place", R"({"from":"a","to":"b","offsets":["secret, expected x"]})",
       "invalid type: string, expected struct OffsetSnapshot at line 1 column 52"},
      {"header patch without updated",
       R"({"from":"a","to":"b","headers":[{"id":"t","path":"/p","identity":[1,2],"file_len":3,"original":"o"}]})",
       "missing field `updated` at line 1 column 99"},
      {"negative file length",
       R"({"from":"a","to":"b","headers":[{"id":"t","path":"/p","identity":[1,2],"file_len":-3,"original":"o","updated":"u"}]})",
       "invalid value: integer, expected u64 at line 1 column 84"},
      {"files entry with three elements", R"({"from":"a","to":"b","files":[["t","/p","/b"]]})",
       "invalid length 3, expected a tuple of size 4 at line 1 column 45"},
  };
  for (const auto& c : cases) {
    auto r = parse_pending(c.json);
    EXPECT_EQ(r ? "ok" : r.error(), c.expected) << c.name;
  }
  auto minimal = parse_pending(R"({"from":"a","to":"b"})");
  ASSERT_TRUE(minimal);
  EXPECT_TRUE(minimal->files.empty() && minimal->offsets.empty() && minimal->headers.empty());
  EXPECT_FALSE(minimal->temporary_backups);
}

TEST(ThreadJournal, DurableJournalIsPrivateAndReportsFlushFailures) {
  TempDir dir;
  auto journal = dir / "oxtaven-thread-provider.json";
  ASSERT_TRUE(durable_journal(journal, sample()));
  EXPECT_EQ(read_journal(journal), sample());
  struct stat st {};
  ASSERT_EQ(::stat(journal.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  for (std::string_view step : {"flush", "flush_folder"}) {
    auto previous = fs_ops::set_fault_hook([&](std::string_view s, const fs::path&) { return s == step ? EIO : 0; });
    auto r = durable_journal(journal, sample());
    fs_ops::set_fault_hook(previous);
    EXPECT_EQ(r, std::unexpected(std::string("Input/output error (os error 5)"))) << step;
  }
}

TEST(ThreadJournal, ClearPendingRemovesOnlyItsOwnBackupFolder) {
  struct Case {
    const char* name;
    std::optional<std::string> folder;  // relative to the home
    bool removed;
  };
  const Case cases[] = {
      {"no backups", std::nullopt, false},
      {"its backup folder", "backups-llm/threads-1-x", true},
      {"backups-llm itself", "backups-llm", false},
      {"not a threads- folder", "backups-llm/config-1", false},
      {"a threads- folder elsewhere", "other/threads-1-x", false},
      {"a threads- folder one level deeper", "backups-llm/a/threads-1-x", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::path home = dir.path();
    for (const char* f :
         {"backups-llm/threads-1-x", "backups-llm/config-1", "other/threads-1-x", "backups-llm/a/threads-1-x"})
      fs::create_directories(home / f / "inner");
    Pending pending{"a", "b", {}, {}, {}, std::nullopt};
    if (c.folder) pending.temporary_backups = home / *c.folder;
    std::ofstream(home / kJournalName) << "{}";
    ASSERT_TRUE(clear_pending(home, pending)) << c.name;
    EXPECT_FALSE(fs::exists(home / kJournalName)) << c.name;
    EXPECT_TRUE(fs::exists(home / "backups-llm")) << c.name;
    if (c.folder) {
      EXPECT_EQ(!fs::exists(home / *c.folder), c.removed) << c.name;
    }
  }
  TempDir dir;
  EXPECT_EQ(clear_pending(dir.path(), sample()),
            std::unexpected(std::string("No such file or directory (os error 2)")));
}

TEST(ThreadJournal, PreparedBackupsKeepTheBackupsOfAWrittenJournal) {
  TempDir dir;
  auto folder = dir / "backups-llm/threads-1-x";
  auto journal = dir / kJournalName;
  fs::create_directories(folder / "inner");

  std::ofstream(journal) << "{}";
  { PreparedBackups guard(dir.path(), folder, journal); }
  EXPECT_TRUE(fs::exists(folder));
  fs::remove(journal);
  { PreparedBackups guard(dir.path(), folder, journal); }
  EXPECT_FALSE(fs::exists(folder));
  { PreparedBackups guard(dir.path(), folder, journal); }  // already gone: nothing to do, nothing reported

  // A `backups-llm` turned into a link is never followed.
  fs::create_directories(dir / "elsewhere/threads-1-x");
  fs::remove_all(dir / "backups-llm");
  fs::create_directory_symlink(dir / "elsewhere", dir / "backups-llm");
  { PreparedBackups guard(dir.path(), folder, journal); }
  EXPECT_TRUE(fs::exists(dir / "elsewhere/threads-1-x"));
}

}  // namespace
}  // namespace oxtaven::thread_provider
