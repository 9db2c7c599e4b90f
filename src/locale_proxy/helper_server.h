#pragma once
// The helper daemon's HTTP/1.0 server on the helper address: the health answer and the cached
// PAC files, one request per connection. Connections are served side by side on one thread, so
// a client that connects and says nothing never delays anyone else's request.
//
//   GET /health                               200, identity answer ("oxtaven-locale-helper-v1:<uid>")
//   GET /oxtaven-locale/<64 hex digits>.pac    200, the file "locale-<digits>.pac" of the folder
//   GET /oxtaven-original/<64 hex digits>.pac  200, the file "original-<digits>.pac"
//   anything else, or a file missing, unreadable or over 2 MiB: the fixed 404
//
// Only what one read of at most 4096 bytes returns is looked at.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "locale_proxy/served_files.h"

namespace oxtaven::macos_proxy_runtime {

struct ServerTimings {
  std::chrono::milliseconds read{200};   // from the accept to the request's one read
  std::chrono::milliseconds write{200};  // from the request to the answer's last byte
  // How long after its connect a client that has sent nothing is kept from giving way to a newer
  // one: room for a client between its connect and its request on a busy machine. Its wait in the
  // listener's queue counts.
  std::chrono::milliseconds grace{50};
};

// What the server holds at once. Past `connections` the oldest connection still waiting for its
// request is closed once it has had its grace (one whose request has come is answered instead),
// and new connections wait in the listener's queue until one can be; an unfinished answer never
// gives way to a new connection. Past `pending_bytes` of answers that clients have not yet taken,
// the oldest such answers are dropped.
struct ServerLimits {
  std::size_t connections = 0;  // 0: what the descriptor limit leaves room for, at most 512
  std::size_t pending_bytes = 32 * 1024 * 1024;
};

// The backlog the helper's listener is given: the system shortens it to the longest accept queue
// it allows (somaxconn), which a flood of connections takes longest to fill.
inline constexpr int kListenBacklog = std::numeric_limits<int>::max();

inline constexpr std::size_t kMaxRequestBytes = 4096;
inline constexpr std::size_t kMaxServedFileBytes = 2097152;
inline constexpr std::string_view kNotFound = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// The whole answer to the request bytes of one read, for the PAC files in `folder` and the
// identity of `uid`. The files are read through `files` when given, else straight from disk.
std::string answer_request(std::string_view request, const std::filesystem::path& folder, std::uint32_t uid,
                           ServedFiles* files = nullptr);

// Accepts and answers connections on `listener` (its blocking mode is switched as needed) for as
// long as it accepts; accept errors are passed over, a failed read gets no answer, a failed write
// is ignored. The body of the daemon's server thread. Returns once the listener is shut down, with every
// connection it held closed. Writes nothing to stdout or stderr.
void serve(int listener, const std::filesystem::path& folder, ServerTimings timings = {}, ServerLimits limits = {});

}  // namespace oxtaven::macos_proxy_runtime
