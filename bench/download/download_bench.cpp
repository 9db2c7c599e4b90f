// Download benchmark (not a test).
//
// 1. Throughput: the same local file served over HTTPS from 127.0.0.1, fetched by our downloader
//    and by a plain curl run; the median time of several runs of each and their ratio.
// 2. Resume after a cut: the mirror stops sending at a random point, the stall watch ends the
//    first call, a second call resumes; the bytes the mirror sent beyond the file's size are the
//    bytes fetched again (close to zero when resuming works).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "base/tools.h"
#include "engine/download.h"
#include "support/fixture_mirror.h"
#include "support/temp_dir.h"

namespace {

using namespace oxtaven;
using Clock = std::chrono::steady_clock;
namespace download = codex_mac_engine::download;

struct Options {
  std::uint64_t size_mib = 256;
  int runs = 5;
  std::uint64_t seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    std::uint64_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (name == "--size-mib") o.size_mib = std::max<std::uint64_t>(value, 1);
    if (name == "--runs") o.runs = std::max(static_cast<int>(value), 1);
    if (name == "--seed") o.seed = value;
  }
  return o;
}

template <class T>
T median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void write_random_file(const std::filesystem::path& path, std::uint64_t bytes) {
  std::mt19937_64 random(42);
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 16);
  for (std::uint64_t written = 0; written < bytes;) {
    for (auto& word : block) word = random();
    const auto n = std::min<std::uint64_t>(bytes - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

void remove_outputs(const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::remove(target, ec);
  std::filesystem::remove(download::part_path(target), ec);
}

// Seconds for one plain curl run, or a negative value when it fails.
double time_plain_curl(const std::string& url, const std::filesystem::path& out) {
  process::Command curl(tools::path(tools::Tool::Curl));
  curl.args({"-fsS", "--globoff", "-o", out.string(), url});
  const auto start = Clock::now();
  auto result = process::run(curl, {.out = process::Stdio::Null, .err = process::Stdio::Inherit});
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  return result && result->status.success() ? secs : -1;
}

// Seconds for one call of our downloader, or a negative value when it fails.
double time_ours(const std::string& url, const std::filesystem::path& target) {
  const auto start = Clock::now();
  auto size = download::download_to_with_progress(url, target, {});
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (!size) std::fprintf(stderr, "download failed: %s\n", size.error().display().c_str());
  return size ? secs : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  testing::FixtureMirror mirror;
  testing::TempDir dir;
  // Both our curl and the plain one trust the mirror's certificate through curl's CA-bundle setting.
  ::setenv("CURL_CA_BUNDLE", mirror.ca_file().c_str(), 1);

  const std::uint64_t size = options.size_mib << 20;
  const auto source = dir / "source.bin";
  write_random_file(source, size);
  mirror.serve_file("/bench.bin", source);
  const std::string url = mirror.url("/bench.bin");
  const auto target = dir / "out" / "bench.bin";
  const auto plain = dir / "out" / "plain.bin";
  std::error_code ec;

  std::printf("file: %llu MiB over HTTPS from 127.0.0.1, %d runs each\n",
              static_cast<unsigned long long>(options.size_mib), options.runs);

  std::vector<double> curl_secs, our_secs;
  for (int run = 0; run < options.runs; ++run) {
    // Alternate the order so neither side always meets a warm cache first.
    for (int side = 0; side < 2; ++side) {
      // Both sides write a new file: overwriting the last run's output would charge one side for
      // freeing 256 MiB.
      remove_outputs(target);
      std::filesystem::remove(plain, ec);
      std::filesystem::create_directories(target.parent_path());
      const bool ours_now = (run + side) % 2 == 1;
      const double secs = ours_now ? time_ours(url, target) : time_plain_curl(url, plain);
      if (secs < 0) {
        std::fprintf(stderr, "run %d failed\n", run);
        return 1;
      }
      (ours_now ? our_secs : curl_secs).push_back(secs);
    }
  }
  const double mib = static_cast<double>(options.size_mib);
  const double curl_median = median(curl_secs), our_median = median(our_secs);
  std::printf("plain curl:     median %.3f s  (%.0f MiB/s)\n", curl_median, mib / curl_median);
  std::printf("our downloader: median %.3f s  (%.0f MiB/s)\n", our_median, mib / our_median);
  std::printf("ratio (ours / curl): %.3f\n", our_median / curl_median);
  // On a busy machine the fastest runs show the cost of the method itself best.
  const double curl_best = *std::min_element(curl_secs.begin(), curl_secs.end());
  const double our_best = *std::min_element(our_secs.begin(), our_secs.end());
  std::printf("best runs: plain curl %.3f s, ours %.3f s, ratio %.3f\n", curl_best, our_best, our_best / curl_best);

  std::mt19937_64 random(options.seed);
  std::uniform_int_distribution<std::uint64_t> cut_at(size / 20, size - size / 20);
  download::DownloadTimings timings;
  timings.stall_limit = std::chrono::seconds(1);  // end the cut attempt quickly
  std::vector<std::uint64_t> refetched;
  for (int run = 0; run < options.runs; ++run) {
    remove_outputs(target);
    const std::uint64_t cut = cut_at(random);
    mirror.set_fault("/bench.bin", {.kind = testing::MirrorFault::Kind::Stall, .at = cut, .times = 1});
    const std::uint64_t sent_before = mirror.body_bytes_sent();
    auto first = download::download_to_with_progress(url, target, {}, timings);
    auto second = download::download_to_with_progress(url, target, {}, timings);
    if (first || !second || *second != size) {
      std::fprintf(stderr, "cut run %d did not stall and resume as expected\n", run);
      return 1;
    }
    const std::uint64_t extra = mirror.body_bytes_sent() - sent_before - size;
    refetched.push_back(extra);
    std::printf("cut at %llu: %llu bytes fetched again\n", static_cast<unsigned long long>(cut),
                static_cast<unsigned long long>(extra));
  }
  std::printf("bytes fetched again after a cut: median %llu, max %llu (seed %llu)\n",
              static_cast<unsigned long long>(median(refetched)),
              static_cast<unsigned long long>(*std::max_element(refetched.begin(), refetched.end())),
              static_cast<unsigned long long>(options.seed));
  return 0;
}
