#pragma once
// Downloads one large file (the app's update archive or disk image) with /usr/bin/curl.
//
// Sequence of a download: take the process-wide DOWNLOAD_ACTIVE flag (a second download is
// refused at once, never queued); create the target's folder; remove a link, folder or other
// non-regular file lying at the part path or the target (never written or read through); let
// curl write "<name>.part" beside the target, resuming it with `-C -` when it is not empty;
// watch the part file's size every poll period, kill curl once it has not changed for the stall
// limit or has passed `max_bytes` (curl itself only refuses an announced length); notice curl's
// end at once rather than at the next poll; rename the part file over the target. So the target
// never holds a partial file.
//
// The part file outlives a failed call: a stall, a network failure or a killed curl keep it for
// the next call to resume. An HTTP error status or a body over `max_bytes` (curl's exit codes 22
// and 63) deletes it; when that happens while resuming, one fresh download follows in the same
// call. A server that ignores the range (exit 33) and a resume that ends without a byte (curl
// takes any 416 for "already complete") are handled the same way, so a stale part file is never
// published and never blocks later downloads.
//
// Errors are always EngineError::Io. Everything runs on the calling thread, and the progress
// callback is called there between polls with the part file's size on disk (0 for a pass in
// which it cannot be read), and last with the published file's size.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_error.h"
#include "engine/network.h"

namespace oxtaven::codex_mac_engine::download {

// True while a download runs in this process; changed only atomically.
extern std::atomic<bool> DOWNLOAD_ACTIVE;

inline constexpr std::uint64_t kDefaultMaxBytes = 2147483648;  // 2 GiB

using Progress = std::function<void(std::uint64_t bytes_on_disk)>;

// Production values; tests pass shorter ones. curl's retry settings sit here too because they
// decide how long a failing run takes.
struct DownloadTimings {
  std::chrono::milliseconds poll{300};
  std::chrono::seconds stall_limit{30};
  std::chrono::seconds connect_timeout{20};
  std::chrono::seconds retry_delay{2};
  unsigned retries = 5;
};

// Downloads `url` to `target`; returns the size of the published file.
EngineResult<std::uint64_t> download_to_with_progress_bounded_with_network(
    std::string_view url, const std::filesystem::path& target, std::uint64_t max_bytes, const Progress& progress,
    const network::NetworkConfig& network, const DownloadTimings& timings = {});

// The call above with kDefaultMaxBytes and NetworkConfig Inherit.
EngineResult<std::uint64_t> download_to_with_progress(std::string_view url, const std::filesystem::path& target,
                                                      const Progress& progress, const DownloadTimings& timings = {});

// One curl run into `part` with its watch loop. Errors: "spawn curl: ..." when curl cannot
// start, "curl download failed exit=<code|signal> url=<url>" when it fails, "curl download
// stalled for <secs> seconds: <url>" after a stall.
EngineStatus run_curl(std::string_view url, const std::filesystem::path& part, bool resume, std::uint64_t max_bytes,
                      const Progress& progress, const network::NetworkConfig& network,
                      const DownloadTimings& timings = {});

// curl's argument list for one run, after the program and the network arguments.
std::vector<std::string> curl_arguments(std::string_view url, const std::filesystem::path& part, bool resume,
                                        std::uint64_t max_bytes, const DownloadTimings& timings = {});

// The text after the first "://" up to the next "/", a second "://" or the end; empty when there
// is no "://". Ports and user parts stay in it. For log lines only.
std::string url_host(std::string_view url);

// The target's file name for logs and the part file: "download" when it has none or it is not
// valid UTF-8.
std::string file_name_or_default(const std::filesystem::path& target);
// `<folder>/<file name>.part`
std::filesystem::path part_path(const std::filesystem::path& target);

// The whole file; Io with the system's error text alone on failure.
EngineResult<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

}  // namespace oxtaven::codex_mac_engine::download
