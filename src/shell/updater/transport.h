#pragma once
// The updater's HTTPS traffic, through /usr/bin/curl from the tool table: HTTPS only (redirects
// included), the certificate checked against the system's trust store and the host name, every
// answer bounded in size and time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxtaven::shell::updater {

struct TransportTimings {
  std::chrono::seconds connect_timeout{20};
  // A download that receives nothing for this long is stopped.
  std::chrono::seconds stall_limit{60};
};

inline constexpr std::size_t kMaxFeedBytes = 64 * 1024;
inline constexpr std::uint64_t kMaxArchiveBytes = 1024ull * 1024 * 1024;

struct FeedAnswer {
  int status = 0;
  std::string body;
};

// One GET of the feed within `timeout`. Errors: curl cannot start, the transfer failed (TLS,
// certificate, connection, time-out), the body passed kMaxFeedBytes.
Result<FeedAnswer> fetch_feed(std::string_view url, std::chrono::milliseconds timeout, const TransportTimings& timings);

// Download events: started once (with the announced length, when there is one), then one
// chunk per piece received with its length.
struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk)> chunk;
};

// Streams `url` into `target` (created 0600, must not exist). Errors: curl cannot start, an HTTP
// error status, a failed or stalled transfer, a body over `max_bytes`, a write failure.
Status download(std::string_view url, const std::filesystem::path& target, std::uint64_t max_bytes,
                const DownloadEvents& events, const TransportTimings& timings);

}  // namespace oxtaven::shell::updater
