#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <fstream>

#include "base/files.h"
#include "base/tools.h"
#include "locale_proxy/pac.h"
#include "locale_proxy/pac_cache.h"
#include "support/http_text_server.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

using testing::HttpTextServer;
using testing::TempDir;

std::string fixture(std::string_view name) {
  return *fs_ops::read_file(std::filesystem::path(OXTAVEN_TEST_FIXTURES) / "pac" / name);
}

TEST(LoadPac, FetchesWithTheRealCurl) {
  HttpTextServer server;
  std::string exact(kMaxPacBytes, 'a');
  server.route("/valid.pac", {200, fixture("valid.pac")});
  server.route("/latin1.pac", {200, fixture("latin1.pac")});
  server.route("/utf16.pac", {200, fixture("utf16.pac")});
  server.route("/exact.pac", {200, exact});
  server.route("/over.pac", {200, exact + "a"});
  server.route("/over-unsized.pac", {200, exact + exact, {}, true});
  server.route("/redirect.pac", {302, ""});

  EXPECT_EQ(load_pac(server.url("/valid.pac")).value(), fixture("valid.pac"));
  EXPECT_EQ(load_pac(server.url("/exact.pac")).value().size(), kMaxPacBytes);
  EXPECT_EQ(load_pac(server.url("/utf16.pac")).value(), fixture("utf16.pac"));  // NULs are UTF-8
  EXPECT_EQ(load_pac(server.url("/latin1.pac")).error(), "不支持的代理脚本编码");
  EXPECT_EQ(load_pac(server.url("/redirect.pac")).value(), "");  // not followed; wrap_pac refuses it
  for (const char* target : {"/over.pac", "/over-unsized.pac", "/missing.pac"}) {
    EXPECT_EQ(load_pac(server.url(target)).error(), "无法读取本地代理规则") << target;
  }
}

TEST(LoadPac, TimesOutAfterThreeSeconds) {
  HttpTextServer server;
  server.route("/slow.pac", {200, "late", std::chrono::milliseconds(4500)});
  EXPECT_EQ(load_pac(server.url("/slow.pac")).error(), "无法读取本地代理规则");
}

TEST(LoadPac, RefusesBeforeStartingCurl) {
  TempDir dir;
  testing::ToolLog log(dir / "log");
  tools::ScopedOverride curl(tools::Tool::Curl, testing::stand_in_script("sw_vers"));  // logs if ever run
  struct Case {
    const char* url;
    const char* error;
  };
  const Case cases[] = {
      {"not a url", "代理脚本地址无效"},
      {"http://[::1", "代理脚本地址无效"},
      {"http://user:pw@127.0.0.1/p.pac", "此代理脚本需要单独适配"},
      {"http://user@127.0.0.1/p.pac", "此代理脚本需要单独适配"},
      {"https://:pw@127.0.0.1/p.pac", "此代理脚本需要单独适配"},
      {"ftp://127.0.0.1/p.pac", "此代理脚本需要单独适配"},
      {"file:///etc/passwd", "此代理脚本需要单独适配"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_pac(c.url).error(), c.error) << c.url;
  EXPECT_EQ(log.text(), "");
}

TEST(LoadPac, CurlGetsTheFixedArgumentsAndTheUrlAsStored) {
  tools::ScopedOverride curl(tools::Tool::Curl, testing::stand_in_script("print_args"));
  auto out = load_pac("HTTP://Example.COM:80/a/../p.pac?x=1 ");
  ASSERT_TRUE(out);
  EXPECT_EQ(*out,
            "--silent\n--fail\n--noproxy\n*\n--max-time\n3\n--max-filesize\n1048576\n--proto\n=http,https\n"
            "HTTP://Example.COM:80/a/../p.pac?x=1 \n");
}

TEST(AtomicWrite, PrivateFileThroughTmpSibling) {
  TempDir dir;
  auto target = dir / ("locale-" + std::string(64, 'a') + ".pac");
  ASSERT_TRUE(atomic_write(target, "one"));
  ASSERT_TRUE(atomic_write(target, "two"));
  EXPECT_EQ(*fs_ops::read_file(target), "two");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir / ("locale-" + std::string(64, 'a') + ".tmp")));

  auto previous = fs_ops::set_fault_hook([](std::string_view step, const std::filesystem::path&) {
    return step == "rename" ? EIO : 0;
  });
  auto failed = atomic_write(target, "three");
  fs_ops::set_fault_hook(previous);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Input/output error (os error 5)");
  EXPECT_EQ(*fs_ops::read_file(target), "two");
}

class PruneCacheTest : public ::testing::Test {
 protected:
  // A cache pair whose files carry the modification time `age` seconds in the past.
  std::string pair(char digit, int age, bool upper = false) {
    std::string stem(64, digit);
    if (upper) stem[0] = 'A';
    for (const auto& name : {locale_file_name(stem), original_file_name(stem)}) {
      std::ofstream(dir_ / name) << stem;
      timeval times[2] = {{now_ - age, 0}, {now_ - age, 0}};
      ::utimes((dir_ / name).c_str(), times);
    }
    return stem;
  }
  bool has(const std::string& stem) const {
    return std::filesystem::exists(dir_ / locale_file_name(stem)) && std::filesystem::exists(dir_ / original_file_name(stem));
  }
  bool gone(const std::string& stem) const {
    return !std::filesystem::exists(dir_ / locale_file_name(stem)) && !std::filesystem::exists(dir_ / original_file_name(stem));
  }

  TempDir dir_;
  time_t now_ = ::time(nullptr);
};

TEST_F(PruneCacheTest, KeepsReferencedAndNewestByTimeThenGreaterStem) {
  auto oldest = pair('1', 300);
  auto referenced = pair('2', 250);
  auto tie_small = pair('3', 100);
  auto tie_great = pair('4', 100);
  auto newest = pair('5', 10);
  prune_cache(dir_.path(), {referenced}, 2);
  EXPECT_TRUE(has(newest));
  EXPECT_TRUE(has(tie_great));
  EXPECT_TRUE(has(referenced));
  EXPECT_TRUE(gone(tie_small));
  EXPECT_TRUE(gone(oldest));
}

TEST_F(PruneCacheTest, KeepZeroDeletesEveryValidPairOnly) {
  auto lower = pair('a', 5);
  auto upper = pair('b', 5, true);
  std::ofstream(dir_ / ("locale-" + std::string(63, 'c') + ".pac")) << "short";
  std::ofstream(dir_ / ("locale-" + std::string(63, 'c') + "g.pac")) << "not hex";
  std::filesystem::create_directory(dir_ / ("locale-" + std::string(64, 'd') + ".pac"));
  std::ofstream(dir_ / ("locale-" + std::string(64, 'e') + ".tmp")) << "leftover";
  std::ofstream(dir_ / original_file_name(std::string(64, 'f'))) << "orphan original";
  std::filesystem::create_symlink(dir_ / locale_file_name(lower), dir_ / locale_file_name(std::string(64, '9')));
  prune_cache(dir_.path(), {}, 0);
  EXPECT_TRUE(gone(lower));
  EXPECT_TRUE(gone(upper));  // pruned under its own upper-case name
  for (const auto& name : {"locale-" + std::string(63, 'c') + ".pac", "locale-" + std::string(63, 'c') + "g.pac",
                           "locale-" + std::string(64, 'd') + ".pac", "locale-" + std::string(64, 'e') + ".tmp",
                           original_file_name(std::string(64, 'f'))}) {
    EXPECT_TRUE(std::filesystem::exists(dir_ / name)) << name;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / locale_file_name(std::string(64, '9'))));
  prune_cache(dir_ / "missing", {}, 0);  // an unlistable folder is no error
}

}  // namespace
}  // namespace oxtaven::macos_proxy_runtime
