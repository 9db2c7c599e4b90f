#include "engine/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "base/tools.h"
#include "support/fixture_mirror.h"
#include "support/temp_dir.h"

namespace oxtaven::codex_mac_engine {
// Failures show the display text, not the object's bytes.
void PrintTo(const EngineError& error, std::ostream* os) { *os << error.display(); }

namespace download {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::FixtureMirror;
using testing::MirrorFault;

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string body_of(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return body;
}

// Collects the lines of the logging facade for one test.
class LogCapture {
 public:
  LogCapture() {
    previous_ = log::set_sink([this](log::Level level, std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(level, std::string(line));
    });
  }
  ~LogCapture() { log::set_sink(std::move(previous_)); }
  bool has(log::Level level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    for (const auto& [l, line] : lines_)
      if (l == level && line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<log::Level, std::string>> lines_;
  log::Sink previous_;
};

// Short enough that a failing curl run or a stall costs a second or two. The stall limit stays
// above curl's retry delay, as in production, so a run waiting to retry is not a stall.
constexpr DownloadTimings kFast{.poll = std::chrono::milliseconds(20),
                                .stall_limit = std::chrono::seconds(2),
                                .connect_timeout = std::chrono::seconds(5),
                                .retry_delay = std::chrono::seconds(1),
                                .retries = 1};

class Download : public ::testing::Test {
 protected:
  void SetUp() override { network::set_ca_bundle_for_tests(mirror.ca_file().string()); }
  void TearDown() override { network::set_ca_bundle_for_tests(""); }

  EngineResult<std::uint64_t> fetch(const std::string& path, std::uint64_t max_bytes = kDefaultMaxBytes,
                                    DownloadTimings timings = kFast) {
    return download_to_with_progress_bounded_with_network(mirror.url(path), target, max_bytes, record,
                                                          network::NetworkConfig::inherit(), timings);
  }

  FixtureMirror mirror;
  testing::TempDir dir;
  std::filesystem::path target = dir / "cache" / "nested" / "app.zip";
  std::filesystem::path part = dir / "cache" / "nested" / "app.zip.part";
  std::vector<std::uint64_t> seen;
  Progress record = [this](std::uint64_t bytes) { seen.push_back(bytes); };
  LogCapture logs;
};

TEST(DownloadNames, ArgumentsHostsAndPartPaths) {
  EXPECT_THAT(curl_arguments("https://m.example/a[1].zip", "/c/x.zip.part", false, 2147483648),
              ElementsAre("-fL", "--globoff", "--proto", "=https", "--proto-redir", "=https", "--no-progress-meter",
                          "--retry", "5", "--retry-delay", "2", "--retry-all-errors", "--connect-timeout", "20",
                          "--max-filesize", "2147483648", "-o", "/c/x.zip.part", "https://m.example/a[1].zip"));
  auto resumed = curl_arguments("https://m.example/a.zip", "/c/x.zip.part", true, 7);
  EXPECT_THAT(std::vector<std::string>(resumed.begin() + 7, resumed.begin() + 9), ElementsAre("-C", "-"));
  EXPECT_EQ(resumed.size(), 21u);

  struct HostCase {
    std::string_view url, host;
  };
  constexpr HostCase hosts[] = {{"https://m.example/latest/x", "m.example"},
                                {"https://user@m.example:8443/x", "user@m.example:8443"},
                                {"https://m.example", "m.example"},
                                {"https://a://b/c", "a"},
                                {"m.example/x", ""}};
  for (auto [url, host] : hosts) EXPECT_EQ(url_host(url), host) << url;

  EXPECT_EQ(part_path("/c/app.zip"), std::filesystem::path("/c/app.zip.part"));
  EXPECT_EQ(part_path("/c/"), std::filesystem::path("/c/download.part"));
  EXPECT_EQ(part_path("/c/.."), std::filesystem::path("/c/download.part"));
  EXPECT_EQ(part_path(std::string("/c/\xff.zip")), std::filesystem::path("/c/download.part"));
}

TEST(DownloadNames, NetworkArgumentsComeFirstAndTheListIsExact) {
  testing::TempDir dir;
  const auto script = dir / "curl";
  // Records its arguments and writes the output file, as curl would.
  spit(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
               "while [ $# -gt 2 ]; do shift; done\nprintf ok > \"$1\"\n");
  ::chmod(script.c_str(), 0755);
  tools::ScopedOverride curl(tools::Tool::Curl, script);

  auto size = download_to_with_progress_bounded_with_network("https://m.example/a.zip", dir / "a.zip", 99, {},
                                                             network::NetworkConfig::proxy("http://p:3128"));
  ASSERT_TRUE(size) << size.error().display();
  EXPECT_EQ(*size, 2u);
  std::string expected = "--proxy\nhttp://p:3128\n--noproxy\n\n";
  for (const auto& a : curl_arguments("https://m.example/a.zip", dir / "a.zip.part", false, 99)) expected += a + "\n";
  EXPECT_EQ(slurp(dir / "args"), expected);
}

TEST_F(Download, FreshDownloadCreatesTheFolderPublishesAndReportsProgress) {
  const std::string body = body_of(700000);
  mirror.serve("/a.zip", body);

  auto size = fetch("/a.zip");
  ASSERT_TRUE(size) << size.error().display();
  EXPECT_EQ(*size, body.size());
  EXPECT_TRUE(slurp(target) == body);
  EXPECT_FALSE(std::filesystem::exists(part));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0u);
  EXPECT_EQ(seen[seen.size() - 2], body.size());  // the part file when curl ended
  EXPECT_EQ(seen.back(), body.size());            // the published file
  EXPECT_FALSE(mirror.requests().front().range);
  const std::string host = mirror.base_url().substr(8);
  EXPECT_TRUE(logs.has(log::Level::Info,
                       "macOS download start source=" + host + " dest=app.zip resume=false max_bytes=2147483648"));
  EXPECT_TRUE(logs.has(log::Level::Info, "macOS download finished source=" + host + " bytes=700000"));
  EXPECT_FALSE(DOWNLOAD_ACTIVE);
}

TEST_F(Download, KeptPartFileIsResumedAndAnEmptyOneIsNot) {
  const std::string body = body_of(500000);
  mirror.serve("/a.zip", body);
  std::filesystem::create_directories(part.parent_path());

  spit(part, body.substr(0, 123456));
  auto size = fetch("/a.zip");
  ASSERT_TRUE(size) << size.error().display();
  EXPECT_TRUE(slurp(target) == body);
  EXPECT_EQ(seen.front(), 123456u);
  EXPECT_EQ(mirror.requests().back().range, "bytes=123456-");

  spit(part, "");
  ASSERT_TRUE(fetch("/a.zip"));
  EXPECT_FALSE(mirror.requests().back().range);
  EXPECT_TRUE(logs.has(log::Level::Info, "resume=false"));
}

TEST_F(Download, HttpErrorAndOversizeDeleteThePartFile) {
  mirror.serve("/a.zip", body_of(5000));
  mirror.set_fault("/missing.zip", {.kind = MirrorFault::Kind::NotFound});
  mirror.set_fault("/huge.zip", {.kind = MirrorFault::Kind::Oversize, .at = 3221225472});
  struct Case {
    std::string path;
    std::uint64_t max_bytes;
    std::string exit;
  };
  const Case cases[] = {{"/missing.zip", kDefaultMaxBytes, "22"},
                        {"/a.zip", 4999, "63"},
                        {"/huge.zip", kDefaultMaxBytes, "63"}};
  for (const auto& c : cases) {
    auto size = fetch(c.path, c.max_bytes);
    ASSERT_FALSE(size) << c.path;
    EXPECT_EQ(size.error(), EngineError::io("curl download failed exit=" + c.exit + " url=" + mirror.url(c.path)));
    EXPECT_FALSE(std::filesystem::exists(part)) << c.path;
    EXPECT_FALSE(std::filesystem::exists(target)) << c.path;
  }
}

TEST_F(Download, ResumeTheServerCannotHonourFallsBackToOneFreshDownload) {
  const std::string body = body_of(300000);
  mirror.serve("/a.zip", body);
  std::filesystem::create_directories(part.parent_path());
  struct Case {
    const char* name;
    MirrorFault fault;
    std::string stale_part;
    std::string first_err;
  };
  const std::string url = mirror.url("/a.zip");
  const Case cases[] = {
      {"403 to the range", {.kind = MirrorFault::Kind::RefuseRange, .status = 403}, std::string(1000, 'x'),
       "curl download failed exit=22 url=" + url},
      {"416 naming the size", {.kind = MirrorFault::Kind::RefuseRange, .status = 416}, std::string(1000, 'x'),
       "curl download failed exit=22 url=" + url},
      {"range ignored", {.kind = MirrorFault::Kind::IgnoreRange}, std::string(1000, 'x'),
       "curl download failed exit=33 url=" + url},
      // curl ends a bare 416 successfully without a byte: neither part may become the target.
      {"bare 416", {.kind = MirrorFault::Kind::Bare416}, std::string(1000, 'x'),
       "curl resume received no bytes url=" + url},
      {"bare 416, stale part of full length", {.kind = MirrorFault::Kind::Bare416}, std::string(body.size(), 'x'),
       "curl resume received no bytes url=" + url},
      {"stale part longer than the file", {}, std::string(body.size() + 10, 'x'), ""},
  };
  for (const auto& c : cases) {
    mirror.set_fault("/a.zip", c.fault);
    spit(part, c.stale_part);
    std::filesystem::remove(target);
    const std::size_t before = mirror.requests().size();

    auto size = fetch("/a.zip");
    ASSERT_TRUE(size) << c.name << ": " << size.error().display();
    EXPECT_TRUE(slurp(target) == body) << c.name;
    EXPECT_FALSE(std::filesystem::exists(part)) << c.name;
    auto requests = mirror.requests();
    ASSERT_GE(requests.size(), before + 2) << c.name;
    EXPECT_EQ(requests[before].range, "bytes=" + std::to_string(c.stale_part.size()) + "-") << c.name;
    EXPECT_FALSE(requests.back().range) << c.name;
    if (!c.first_err.empty())
      EXPECT_TRUE(logs.has(log::Level::Warn, "macOS resume failed; retrying fresh source=" +
                                                 mirror.base_url().substr(8) + " first_err=io error: " + c.first_err))
          << c.name;
  }
}

TEST_F(Download, SizeLimitHoldsWithoutAnAnnouncedLength) {
  mirror.serve("/big.zip", body_of(5 << 20));
  mirror.set_fault("/big.zip", {.kind = MirrorFault::Kind::Chunked});
  std::filesystem::create_directories(part.parent_path());
  const std::string refused = "curl download failed exit=63 url=" + mirror.url("/big.zip");
  struct Case {
    const char* name;
    std::uint64_t max_bytes;
    std::string part;
    std::string error;
  };
  const Case cases[] = {
      {"fresh", 1000, "", refused},
      {"fresh, limit in the middle", 3 << 20, "", refused},
      {"resumed past the limit", 1000, std::string(2000, 'x'),
       "resume failed (io error: " + refused + "); fresh download failed (io error: " + refused + ")"},
  };
  for (const auto& c : cases) {
    if (!c.part.empty()) spit(part, c.part);
    auto size = fetch("/big.zip", c.max_bytes);
    ASSERT_FALSE(size) << c.name;
    EXPECT_EQ(size.error(), EngineError::io(c.error)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(part)) << c.name;
  }
  // The same answer within the limit is published.
  auto size = fetch("/big.zip", 5 << 20);
  ASSERT_TRUE(size) << size.error().display();
  EXPECT_TRUE(slurp(target) == body_of(5 << 20));
}

TEST_F(Download, PlantedLinksAndFoldersAreRemovedNeverFollowed) {
  const std::string body = body_of(200000);
  mirror.serve("/a.zip", body);
  std::filesystem::create_directories(part.parent_path());
  const auto outside = dir / "outside.txt";
  struct Case {
    const char* name;
    std::filesystem::path at;
    bool folder;  // a folder with a file inside, else a link to the outside file
  };
  const Case cases[] = {{"part is a link", part, false},
                        {"target is a link", target, false},
                        {"part is a folder", part, true},
                        {"target is a folder", target, true}};
  for (const auto& c : cases) {
    spit(outside, "keep me");
    std::filesystem::remove_all(part);
    std::filesystem::remove_all(target);
    if (c.folder) {
      std::filesystem::create_directories(c.at);
      std::filesystem::create_symlink(outside, c.at / "inner-link");
    } else {
      std::filesystem::create_symlink(outside, c.at);
    }
    const std::size_t before = mirror.requests().size();

    auto size = fetch("/a.zip");
    ASSERT_TRUE(size) << c.name << ": " << size.error().display();
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target))) << c.name;
    EXPECT_TRUE(slurp(target) == body) << c.name;
    EXPECT_EQ(slurp(outside), "keep me") << c.name;
    EXPECT_FALSE(mirror.requests().at(before).range) << c.name << ": nothing is resumed through a link";
  }
}

TEST(DownloadReadFile, NeverFollowsALink) {
  testing::TempDir dir;
  spit(dir / "f", "secret");
  std::filesystem::create_symlink(dir / "f", dir / "link");
  auto content = read_file(dir / "link");
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error().kind(), EngineError::Kind::Io);
}

TEST_F(Download, ResumeAndFreshRetryBothFailing) {
  mirror.set_fault("/a.zip", {.kind = MirrorFault::Kind::NotFound});
  std::filesystem::create_directories(part.parent_path());
  spit(part, "partial");

  auto size = fetch("/a.zip");
  ASSERT_FALSE(size);
  const std::string failed = "io error: curl download failed exit=22 url=" + mirror.url("/a.zip");
  EXPECT_EQ(size.error(),
            EngineError::io("resume failed (" + failed + "); fresh download failed (" + failed + ")"));
  EXPECT_FALSE(std::filesystem::exists(part));
}

TEST_F(Download, StallKillsCurlKeepsThePartAndTheNextCallResumes) {
  const std::string body = body_of(400000);
  mirror.serve("/a.zip", body);
  mirror.set_fault("/a.zip", {.kind = MirrorFault::Kind::Stall, .at = 150000, .times = 1});

  auto size = fetch("/a.zip");
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error(), EngineError::io("curl download stalled for 2 seconds: " + mirror.url("/a.zip")));
  // curl may hold back the last TLS record it received, so the kept part can end a little early.
  const std::string kept = slurp(part);
  ASSERT_GT(kept.size(), 100000u);
  ASSERT_LE(kept.size(), 150000u);
  EXPECT_TRUE(kept == body.substr(0, kept.size()));
  EXPECT_TRUE(logs.has(log::Level::Warn, "macOS download stalled source=" + mirror.base_url().substr(8) +
                                             " downloaded=" + std::to_string(kept.size()) + " stall_secs=2"));

  size = fetch("/a.zip");
  ASSERT_TRUE(size) << size.error().display();
  EXPECT_TRUE(slurp(target) == body);
  EXPECT_EQ(mirror.requests().back().range, "bytes=" + std::to_string(kept.size()) + "-");
}

TEST_F(Download, CurlsOwnRetryTruncatingThePartIsNotAStall) {
  // curl drops the 200000 bytes of the cut attempt and starts again at 0; regrowing past them
  // takes longer than the stall limit, yet the file keeps changing all along.
  const std::string body = body_of(220000);
  mirror.serve("/a.zip", body);
  mirror.set_fault("/a.zip", {.kind = MirrorFault::Kind::Drop, .at = 200000, .times = 1});
  mirror.set_rate("/a.zip", 80000);
  auto size = fetch("/a.zip");
  ASSERT_TRUE(size) << size.error().display();
  EXPECT_TRUE(slurp(target) == body);
  EXPECT_EQ(mirror.request_count("/a.zip"), 2u);
}

TEST_F(Download, SecondConcurrentDownloadIsRefusedAtOnce) {
  const std::string body = body_of(300000);
  mirror.serve("/a.zip", body);
  mirror.set_fault("/a.zip", {.kind = MirrorFault::Kind::Stall, .at = 100000, .times = 1});
  std::atomic<std::uint64_t> first_progress{0};
  EngineResult<std::uint64_t> first = 0;
  std::thread runner([&] {
    DownloadTimings patient = kFast;
    patient.stall_limit = std::chrono::seconds(60);
    first = download_to_with_progress_bounded_with_network(
        mirror.url("/a.zip"), target, kDefaultMaxBytes, [&](std::uint64_t b) { first_progress = b; },
        network::NetworkConfig::inherit(), patient);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (first_progress == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(DOWNLOAD_ACTIVE);

  const auto other = dir / "other.zip";
  auto second = download_to_with_progress(mirror.url("/a.zip"), other, {}, kFast);
  EXPECT_EQ(second ? std::string("no error") : second.error().display(),
            "io error: another macOS package download is already active");
  EXPECT_FALSE(std::filesystem::exists(other.string() + ".part"));
  EXPECT_EQ(mirror.request_count("/a.zip"), 1u);

  mirror.release_stalls();
  runner.join();
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_TRUE(slurp(target) == body);
  EXPECT_FALSE(DOWNLOAD_ACTIVE);
}

TEST_F(Download, PlainHttpIsRefusedByCurlAndThePartStays) {
  std::filesystem::create_directories(part.parent_path());
  spit(part, "partial");
  const std::string url = "http://127.0.0.1:9/a.zip";
  auto size = download_to_with_progress_bounded_with_network(url, target, kDefaultMaxBytes, {},
                                                             network::NetworkConfig::inherit(), kFast);
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error(), EngineError::io("curl download failed exit=1 url=" + url));
  EXPECT_EQ(slurp(part), "partial");
  EXPECT_TRUE(logs.has(log::Level::Warn, "macOS resume interrupted; keeping partial source=127.0.0.1:9 err=io error: "
                                         "curl download failed exit=1"));
}

TEST_F(Download, StartAndPublishFailuresKeepThePartAndReleaseTheFlag) {
  mirror.serve("/a.zip", body_of(1000));
  spit(dir / "blocker", "a file where a folder should be");
  auto blocked = download_to_with_progress(mirror.url("/a.zip"), dir / "blocker" / "a.zip", {}, kFast);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), EngineError::Kind::Io);
  EXPECT_THAT(blocked.error().text(), HasSubstr("(os error "));
  EXPECT_EQ(mirror.request_count("/a.zip"), 0u);
  {
    tools::ScopedOverride missing(tools::Tool::Curl, dir / "no-such-curl");
    auto size = fetch("/a.zip");
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error(), EngineError::io("spawn curl: No such file or directory (os error 2)"));
  }
  auto previous = fs_ops::set_fault_hook([](std::string_view step, const std::filesystem::path&) {
    return step == "rename" ? EACCES : 0;
  });
  auto size = fetch("/a.zip");
  fs_ops::set_fault_hook(std::move(previous));
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error(), EngineError::io("publish download: Permission denied (os error 13)"));
  EXPECT_TRUE(slurp(part) == body_of(1000));
  EXPECT_FALSE(DOWNLOAD_ACTIVE);
}

TEST(DownloadReadFile, WholeContentOrTheSystemText) {
  testing::TempDir dir;
  spit(dir / "f", "bytes\n");
  auto content = read_file(dir / "f");
  ASSERT_TRUE(content);
  EXPECT_EQ(std::string(content->begin(), content->end()), "bytes\n");
  EXPECT_EQ(read_file(dir / "missing").error(), EngineError::io("No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace download
}  // namespace oxtaven::codex_mac_engine
