#include "chatgpt/download_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>

#include "base/paths.h"
#include "support/temp_dir.h"

namespace oxtaven::download_cache {
namespace {

namespace fs = std::filesystem;

class DownloadCache : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("HOME");
    if (old) saved_home_ = old;
    ::setenv("HOME", home_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
    else ::unsetenv("HOME");
  }
  static void write(const fs::path& p, std::size_t bytes) { std::ofstream(p) << std::string(bytes, 'x'); }

  testing::TempDir home_;
  std::optional<std::string> saved_home_;
};

TEST(DownloadCacheNames, KeysBecomeSafeNames) {
  struct Case {
    std::string key, name;
  };
  const Case cases[] = {
      {"chatgpt-update-x86_64-21828.zip", "chatgpt-update-x86_64-21828.zip"},
      {".-.-..", "download"},
      {"../x", "x"},
      {"", "download"},
      {"chatgpt-install-\xe4\xb8\xad\xe6\x96\x87.dmg", "chatgpt-install---.dmg"},
      {"a b/c\\d", "a-b-c-d"},
      {"..." + std::string(200, 'k'), std::string(120, 'k')},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_for(c.key), c.name) << c.key;
}

TEST_F(DownloadCache, FolderEntriesAndBytes) {
  auto entry = cached_path("chatgpt-update-x86_64-1.zip");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->parent_path(), home_.path() / "Library/Caches" / std::string(app_identifier()) / "downloads");
  EXPECT_TRUE(fs::is_directory(entry->parent_path()));

  EXPECT_EQ(resumable_bytes(*entry), 0u);
  write(part_path(*entry), 5);
  EXPECT_EQ(part_path(*entry).filename(), "chatgpt-update-x86_64-1.zip.part");
  EXPECT_EQ(resumable_bytes(*entry), 5u);
  write(*entry, 10);
  EXPECT_EQ(resumable_bytes(*entry), 10u) << "a complete entry wins over its side file";
  discard(*entry);
  EXPECT_FALSE(fs::exists(*entry));
  EXPECT_FALSE(fs::exists(part_path(*entry)));
  discard(*entry);  // already gone: ignored
}

TEST_F(DownloadCache, DiscardOthersKeepsCurrentAndOtherKinds) {
  auto dir = cache_dir();
  ASSERT_TRUE(dir);
  auto keep = *dir / "chatgpt-update-x86_64-3.zip";
  for (const char* name : {"chatgpt-update-x86_64-3.zip", "chatgpt-update-x86_64-3.zip.part",
                           "chatgpt-update-x86_64-2.zip", "chatgpt-update-arm64-1.zip.part",
                           "chatgpt-install-0011223344556677.dmg", "notes.txt"})
    write(*dir / name, 1);
  fs::create_directory(*dir / "chatgpt-update-folder");
  discard_others("chatgpt-update-", keep);

  std::set<std::string> left;
  for (auto& e : fs::directory_iterator(*dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"chatgpt-update-x86_64-3.zip", "chatgpt-update-x86_64-3.zip.part",
                                         "chatgpt-install-0011223344556677.dmg", "notes.txt",
                                         "chatgpt-update-folder"}));
}

TEST_F(DownloadCache, LinksAreNeverFollowed) {
  auto entry = cached_path("chatgpt-install-0011223344556677.dmg");
  ASSERT_TRUE(entry) << entry.error();
  const fs::path outside = home_ / "outside";
  fs::create_directories(outside);
  write(outside / "big", 4096);
  fs::create_symlink(outside / "big", *entry);
  fs::create_symlink(outside / "big", part_path(*entry));
  EXPECT_EQ(resumable_bytes(*entry), 0u) << "a linked entry or side file is no download of ours";

  const fs::path dir = entry->parent_path();
  fs::create_symlink(outside, dir / "chatgpt-install-linked-folder");
  discard_others("chatgpt-install-", dir / "chatgpt-install-other.dmg");
  discard(*entry);
  EXPECT_FALSE(fs::exists(fs::symlink_status(*entry)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(part_path(*entry))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "chatgpt-install-linked-folder")));
  EXPECT_TRUE(fs::exists(outside / "big")) << "removing a link never touches its target";
}

TEST_F(DownloadCache, WithoutHome) {
  ::unsetenv("HOME");
  auto entry = cached_path("chatgpt-update-x.zip");
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error(), "HOME is not set");
  discard_others("chatgpt-update-", "/nowhere/x");  // does nothing, must not throw
}

TEST_F(DownloadCache, FolderCreationFailure) {
  write(home_.path() / "Library", 1);  // a file where the folder chain must go
  auto dir = cache_dir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().rfind("创建下载缓存目录失败: ", 0), 0u) << dir.error();
}

}  // namespace
}  // namespace oxtaven::download_cache
