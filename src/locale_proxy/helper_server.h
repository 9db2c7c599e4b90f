#pragma once
// The helper daemon's HTTP/1.0 server on the helper address: the health answer and the cached
// PAC files, one request per connection, one connection at a time.
//
//   GET /health                               200, identity answer ("oxtaven-locale-helper-v1:<uid>")
//   GET /oxtaven-locale/<64 hex digits>.pac    200, the file "locale-<digits>.pac" of the folder
//   GET /oxtaven-original/<64 hex digits>.pac  200, the file "original-<digits>.pac"
//   anything else, or a file missing, unreadable or over 2 MiB: the fixed 404
//
// Only what one read of at most 4096 bytes returns is looked at.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace oxtaven::macos_proxy_runtime {

struct ServerTimings {
  std::chrono::milliseconds read{200};
  std::chrono::milliseconds write{200};
};

inline constexpr std::size_t kMaxRequestBytes = 4096;
inline constexpr std::size_t kMaxServedFileBytes = 2097152;
inline constexpr std::string_view kNotFound = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// The whole answer to the request bytes of one read, for the PAC files in `folder` and the
// identity of `uid`.
std::string answer_request(std::string_view request, const std::filesystem::path& folder, std::uint32_t uid);

// Answers one accepted connection and closes it. Errors are never reported: a failed read gets
// no answer, a failed write is ignored.
void serve_connection(int fd, const std::filesystem::path& folder, ServerTimings timings = {});

// Accepts and answers connections on `listener` for as long as it accepts; accept errors are
// passed over. The body of the daemon's server thread. Writes nothing to stdout or stderr.
void serve(int listener, const std::filesystem::path& folder, ServerTimings timings = {});

}  // namespace oxtaven::macos_proxy_runtime
