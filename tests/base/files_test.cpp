#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/os_error.h"
#include "base/toml_escape.h"
#include "support/temp_dir.h"

namespace oxtaven {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::string slurp(const fs::path& p) { return fs_ops::read_file(p).value_or("<unreadable>"); }

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Installs a fault hook for one test and removes it afterwards.
struct FaultAt {
  explicit FaultAt(std::string step, int err = EIO) {
    previous = fs_ops::set_fault_hook([step, err](std::string_view s, const fs::path&) { return s == step ? err : 0; });
  }
  ~FaultAt() { fs_ops::set_fault_hook(previous); }
  fs_ops::FaultHook previous;
};

TEST(PrivateWriter, CreatesFolderChainAndPrivateFile) {
  TempDir dir;
  auto target = dir / "a/b/auth.json";
  ::umask(022);
  ASSERT_TRUE(connect::write_private_file_atomic(target, "{\"x\":1}"));
  EXPECT_EQ(slurp(target), "{\"x\":1}");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(names_in(dir / "a/b"), std::vector<std::string>{"auth.json"});
}

TEST(PrivateWriter, ReplacesWiderModeAndSecondWriteWins) {
  TempDir dir;
  auto target = dir / "config.toml";
  { std::ofstream(target) << "old"; }
  fs::permissions(target, fs::perms(0644));
  ASSERT_TRUE(connect::write_private_file_atomic(target, "one"));
  ASSERT_TRUE(connect::write_private_file_atomic(target, "two"));
  EXPECT_EQ(slurp(target), "two");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.toml"});
}

TEST(PrivateWriter, ParentIsAFileFailsAndLeavesNothing) {
  TempDir dir;
  { std::ofstream(dir / "plain") << "x"; }
  EXPECT_FALSE(connect::write_private_file_atomic(dir / "plain/target", "data"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"plain"});
}

TEST(PrivateWriter, RenameOntoNonEmptyFolderLeavesItAndNoTemporary) {
  TempDir dir;
  fs::create_directories(dir / "target/inner");
  auto r = connect::write_private_file_atomic(dir / "target", "data");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
  EXPECT_TRUE(fs::exists(dir / "target/inner"));
}

// Every step past the folder creation, when it fails, must leave the old content and no
// temporary file, and report the injected system error.
TEST(PrivateWriter, EveryFailingStepKeepsOldContent) {
  for (const char* step : {"open", "chmod", "write", "flush", "close", "rename"}) {
    TempDir dir;
    auto target = dir / "state.json";
    ASSERT_TRUE(connect::write_private_file_atomic(target, "old"));
    FaultAt fault(step, ENOSPC);
    auto r = connect::write_private_file_atomic(target, "new");
    ASSERT_FALSE(r) << step;
    EXPECT_EQ(r.error(), os_error_text(ENOSPC)) << step;
    EXPECT_EQ(slurp(target), "old") << step;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"}) << step;
  }
}

TEST(PrivateWriter, TemporaryNameReplacesExtension) {
  TempDir dir;
  std::vector<fs::path> seen;
  auto previous = fs_ops::set_fault_hook([&](std::string_view step, const fs::path& p) {
    if (step == "open") seen.push_back(p);
    return 0;
  });
  ASSERT_TRUE(connect::write_private_file_atomic(dir / "auth.json", "a"));
  ASSERT_TRUE(connect::write_private_file_atomic(dir / "noext", "b"));
  fs_ops::set_fault_hook(previous);
  ASSERT_EQ(seen.size(), 2u);
  std::string pid = std::to_string(::getpid());
  auto first = seen[0].filename().string();
  EXPECT_EQ(first.rfind("auth.oxtaven-tmp-" + pid + "-", 0), 0u) << first;
  EXPECT_EQ(first.size(), std::string("auth.oxtaven-tmp-").size() + pid.size() + 1 + 36);
  EXPECT_EQ(seen[1].filename().string().rfind("noext.oxtaven-tmp-" + pid + "-", 0), 0u);
}

TEST(PlainWriter, WritesThroughTmpSiblingWithoutModeChange) {
  TempDir dir;
  auto target = dir / "status.json";
  ::umask(022);
  ASSERT_TRUE(write_file_atomic(target, "{}"));
  EXPECT_EQ(slurp(target), "{}");
  EXPECT_EQ(mode_of(target), 0644u);
  FaultAt fault("flush");
  EXPECT_FALSE(write_file_atomic(target, "new"));
  EXPECT_EQ(slurp(target), "{}");
  EXPECT_FALSE(fs::exists(dir / "status.tmp"));
}

TEST(Flush, FolderAndFileAndMissing) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "x", "1"));
  EXPECT_TRUE(fs_ops::flush_path(dir / "x"));
  EXPECT_TRUE(fs_ops::flush_parent(dir / "x"));
  auto missing = fs_ops::flush_path(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_error_text(ENOENT));
}

TEST(BoundedRead, ReadsOnlyARegularFileWithinTheLimitAndNeverThroughALink) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "f", "12345"));
  fs::create_symlink(dir / "f", dir / "link");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(fs_ops::read_regular_file_bounded(dir / "f", 5).value_or("?"), "12345");
  EXPECT_EQ(fs_ops::read_regular_file_bounded(dir / "f", 4).error(), "file is larger than 4 bytes");
  EXPECT_EQ(fs_ops::read_regular_file_bounded(dir / "link", 5).error(), os_error_text(ELOOP));
  EXPECT_EQ(fs_ops::read_regular_file_bounded(dir / "folder", 5).error(), "not a regular file");
  EXPECT_EQ(fs_ops::read_regular_file_bounded(dir / "missing", 5).error(), os_error_text(ENOENT));
}

TEST(NewFile, NeverReusesANameAndLeavesNothingOnFailure) {
  TempDir dir;
  ASSERT_TRUE(fs_ops::write_new_file(dir / "n", "abc", 0600));
  EXPECT_EQ(slurp(dir / "n"), "abc");
  EXPECT_EQ(mode_of(dir / "n"), 0600u);
  EXPECT_EQ(fs_ops::write_new_file(dir / "n", "x", 0600).error(), os_error_text(EEXIST));
  EXPECT_EQ(slurp(dir / "n"), "abc");
  {
    FaultAt fault("flush");
    EXPECT_FALSE(fs_ops::write_new_file(dir / "m", "abc", 0600));
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"n"});

  ASSERT_TRUE(fs_ops::write_new_file(dir / "o", "o", 0600));
  EXPECT_EQ(fs_ops::rename_noreplace(dir / "o", dir / "n").error(), os_error_text(EEXIST));
  EXPECT_EQ(slurp(dir / "n"), "abc");
  ASSERT_TRUE(fs_ops::rename_noreplace(dir / "o", dir / "p"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"n", "p"}));
}

TEST(TomlEscape, BasicStringContent) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"a\\\"b\"", "a\\\\\\\"b\\\""},
      {"\t\a", "\\t\\u0007"},
      {"\n\r\b", "\\n\\r\\u0008"},
      {"\x7F", "\\u007F"},
      {"\u009F\u0080", "\\u009F\\u0080"},
      {"中文\u00A0", "中文\u00A0"},
      {std::string_view("\0x", 2), "\\u0000x"},
  };
  for (const auto& c : cases) EXPECT_EQ(connect::escape_toml_string(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace oxtaven
