#include "weixin/worker/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/os_error.h"

namespace oxtaven::connect::worker {

namespace {

std::atomic<int> write_end{-1};
std::atomic<int> read_end{-1};

extern "C" void on_stop_signal(int) {
  const int saved = errno;
  const int fd = write_end.load();
  // A full pipe already holds a wake-up; the byte is not needed.
  if (fd >= 0) (void)!::write(fd, "s", 1);
  errno = saved;
}

}  // namespace

Result<int> watch_stop_signals() {
  if (int fd = read_end.load(); fd >= 0) return fd;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(os_error_text(errno));
  write_end.store(fds[1]);
  read_end.store(fds[0]);
  struct sigaction action{};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT})
    if (::sigaction(signal, &action, nullptr) != 0) return fail(os_error_text(errno));
  return fds[0];
}

bool take_stop_signals(int fd) {
  bool came = false;
  char buf[64];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) came = true;
  return came;
}

}  // namespace oxtaven::connect::worker
