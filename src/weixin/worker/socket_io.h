#pragma once
// Blocking line I/O on a connected socket, for the window's side of the control channel.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxtaven::connect::worker {

// Sets SO_RCVTIMEO and SO_SNDTIMEO; a failure is ignored.
void set_io_timeouts(int fd, std::chrono::milliseconds timeout);
// Bytes up to and including the first "\n", at most `limit` in all, or up to the end of the
// stream, all of them before `deadline`: a peer that sends a byte now and then cannot stretch the
// wait. Errors: the system's text (a time-out included).
Result<std::string> read_line(int fd, std::size_t limit, std::chrono::steady_clock::time_point deadline);
Status write_all(int fd, std::string_view bytes);

}  // namespace oxtaven::connect::worker
