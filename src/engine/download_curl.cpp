// One curl run and the watch loop that reports progress and kills a stalled transfer.
#include <sys/stat.h>

#include "base/log.h"
#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "engine/download.h"
#include "engine/download_internal.h"

namespace oxtaven::codex_mac_engine::download {
namespace {

void report(const Progress& progress, std::uint64_t bytes) {
  if (progress) progress(bytes);
}

}  // namespace

std::uint64_t detail::size_or_zero(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

void detail::remove_unless_regular(const std::filesystem::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  std::error_code ec;
  // remove_all never follows a link, neither the one at `path` nor any inside a folder there.
  std::filesystem::remove_all(path, ec);
}

EngineError detail::over_size_limit(std::string_view url) {
  return EngineError::io("curl download failed exit=63 url=" + std::string(url));
}

std::vector<std::string> curl_arguments(std::string_view url, const std::filesystem::path& part, bool resume,
                                        std::uint64_t max_bytes, const DownloadTimings& timings) {
  // --globoff: a mirror URL must never be read as a curl URL pattern ([] and {}).
  std::vector<std::string> args = {"-fL", "--globoff", "--proto", "=https", "--proto-redir", "=https",
                                   "--no-progress-meter"};
  if (resume) args.insert(args.end(), {"-C", "-"});
  args.insert(args.end(), {"--retry", std::to_string(timings.retries), "--retry-delay",
                           std::to_string(timings.retry_delay.count()), "--retry-all-errors"});
  args.insert(args.end(), {"--connect-timeout", std::to_string(timings.connect_timeout.count())});
  args.insert(args.end(), {"--max-filesize", std::to_string(max_bytes)});
  args.insert(args.end(), {"-o", utf8_lossy(part.native()), std::string(url)});
  return args;
}

EngineStatus run_curl(std::string_view url, const std::filesystem::path& part, bool resume, std::uint64_t max_bytes,
                      const Progress& progress, const network::NetworkConfig& network,
                      const DownloadTimings& timings) {
  const std::string host = url_host(url);
  process::Command command(tools::path(tools::Tool::Curl));
  network.apply_to_command(command);
  command.args(curl_arguments(url, part, resume, max_bytes, timings));

  // The starting size is read before curl starts: once it runs, it may have appended part of
  // the transfer (or all of it) before this thread looks, and the first report must be the bytes
  // kept from earlier, not whatever curl had written by then.
  std::uint64_t last_size = detail::size_or_zero(part);
  // curl's own messages go to our standard error.
  auto child = process::spawn(command, {.in = process::Stdio::Inherit,
                                        .out = process::Stdio::Inherit,
                                        .err = process::Stdio::Inherit});
  if (!child) return engine_fail(EngineError::io("spawn curl: " + child.error()));

  auto last_change = std::chrono::steady_clock::now();
  report(progress, last_size);

  for (;;) {
    auto status = child->try_wait();
    if (!status) return engine_fail(EngineError::io(status.error()));
    if (*status) {
      const std::uint64_t size = detail::size_or_zero(part);
      if ((*status)->success()) {
        // curl's --max-filesize only acts on an announced length: a body without one can end
        // before the watch below saw it pass the limit.
        if (size > max_bytes) return engine_fail(detail::over_size_limit(url));
        report(progress, size);
        log::info("macOS curl download completed source=" + host + " bytes=" + std::to_string(size));
        return {};
      }
      auto code = (*status)->code();
      const std::string word = code ? std::to_string(*code) : std::string("signal");
      return engine_fail(EngineError::io("curl download failed exit=" + word + " url=" + std::string(url)));
    }

    const std::uint64_t size = detail::size_or_zero(part);
    const auto now = std::chrono::steady_clock::now();
    if (size > max_bytes) {
      (void)child->stop();
      return engine_fail(detail::over_size_limit(url));
    }
    // Any change counts as progress: curl's own retry truncates the file before it starts over.
    if (size != last_size) {
      last_size = size;
      last_change = now;
    } else if (now - last_change >= timings.stall_limit) {
      (void)child->stop();
      const std::string secs = std::to_string(timings.stall_limit.count());
      log::warn("macOS download stalled source=" + host + " downloaded=" + std::to_string(size) +
                " stall_secs=" + secs);
      return engine_fail(EngineError::io("curl download stalled for " + secs + " seconds: " + std::string(url)));
    }
    report(progress, size);
    // Ends early when curl exits, so a finished transfer is published at once; the status is
    // read again at the top of the loop.
    (void)child->wait_for(timings.poll);
  }
}

}  // namespace oxtaven::codex_mac_engine::download
