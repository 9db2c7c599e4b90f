#include "locale_proxy/served_files.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

using namespace std::chrono_literals;

class ServedFilesTest : public ::testing::Test {
 protected:
  // Replaces the file as the relay's writer does: a new file renamed over the old one.
  void write(const std::string& name, const std::string& bytes) {
    auto tmp = dir_ / (name + ".tmp");
    std::ofstream(tmp) << bytes;
    std::filesystem::rename(tmp, dir_ / name);
  }
  std::filesystem::path at(const std::string& name) { return dir_ / name; }
  testing::TempDir dir_;
};

TEST_F(ServedFilesTest, AKeptCopyAnswersOnlyForTheSameFile) {
  ServedFiles files(16, {.recheck = 0ms, .settle = 0s});
  write("a.pac", "one");
  EXPECT_EQ(files.read(at("a.pac")), "one");
  EXPECT_EQ(files.kept_bytes(), 3u);

  write("a.pac", "two");
  EXPECT_EQ(files.read(at("a.pac")), "two");

  // A link planted under the name is never followed, even to the file the copy came from.
  write("b.pac", "two");
  std::filesystem::remove(at("a.pac"));
  std::filesystem::create_symlink(at("b.pac"), at("a.pac"));
  EXPECT_EQ(files.read(at("a.pac")), std::nullopt);

  std::filesystem::remove(at("a.pac"));
  EXPECT_EQ(files.read(at("a.pac")), std::nullopt);
  EXPECT_EQ(files.read(at("b.pac")), "two");
  std::filesystem::remove(at("b.pac"));
  EXPECT_EQ(files.read(at("b.pac")), std::nullopt);
  EXPECT_EQ(files.kept_bytes(), 0u);

  write("big.pac", std::string(17, 'x'));
  EXPECT_EQ(files.read(at("big.pac")), std::nullopt);
}

TEST_F(ServedFilesTest, CopiesAreUsedUntilTheRecheckAndBounded) {
  ServedFiles files(1024, {.files = 2, .bytes = 10, .recheck = 1h, .settle = 0s});
  write("a.pac", "aaaa");
  write("b.pac", "bbbb");
  write("c.pac", "cccc");
  EXPECT_EQ(files.read(at("a.pac")), "aaaa");
  EXPECT_EQ(files.read(at("b.pac")), "bbbb");
  EXPECT_EQ(files.read(at("c.pac")), "cccc");
  EXPECT_EQ(files.kept_bytes(), 8u);  // two files at most: the oldest went

  // Within the recheck time a removed file still answers with the bytes it had (its name is the
  // digest of those bytes); the copy that went is read afresh.
  std::filesystem::remove(at("c.pac"));
  std::filesystem::remove(at("a.pac"));
  EXPECT_EQ(files.read(at("c.pac")), "cccc");
  EXPECT_EQ(files.read(at("a.pac")), std::nullopt);

  write("d.pac", "dddddddd");  // with either copy, over the byte bound: both others go
  EXPECT_EQ(files.read(at("d.pac")), "dddddddd");
  EXPECT_EQ(files.kept_bytes(), 8u);
  write("e.pac", std::string(11, 'e'));  // larger than the bound: served, not kept
  EXPECT_EQ(files.read(at("e.pac")), std::string(11, 'e'));
  EXPECT_EQ(files.kept_bytes(), 8u);
}

TEST_F(ServedFilesTest, AFileJustWrittenIsNotKept) {
  ServedFiles files(1024);
  write("a.pac", "one");
  EXPECT_EQ(files.read(at("a.pac")), "one");
  EXPECT_EQ(files.kept_bytes(), 0u);
}

}  // namespace
}  // namespace oxtaven::macos_proxy_runtime
