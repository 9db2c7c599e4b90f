// Running a child to its end: feeding its input, draining its output, honouring a time-out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <thread>

#include "base/os_error.h"
#include "base/process.h"

namespace oxtaven::process {

namespace {

using Clock = std::chrono::steady_clock;

void set_nonblocking(const OwnedFd& fd) {
  if (!fd) return;
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
}

int poll_timeout_ms(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

bool past(const std::optional<Clock::time_point>& deadline) { return deadline && Clock::now() >= *deadline; }

}  // namespace

// The signal is blocked for this thread and, if the write raised it, taken back off.
ssize_t write_quietly(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only, previous, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
  sigemptyset(&pending);
  ::sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n = ::write(fd, data, size);
  int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    timespec zero{};
    while (::sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return n;
}

Result<Output> run(const Command& command, const RunOptions& options) {
  auto child = spawn(command, SpawnOptions{options.in, options.out, options.err});
  if (!child) return fail(child.error());

  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;

  OwnedFd& in = child->stdin_pipe();
  OwnedFd& out = child->stdout_pipe();
  OwnedFd& err = child->stderr_pipe();
  set_nonblocking(in);
  set_nonblocking(out);
  set_nonblocking(err);
  if (options.input.empty()) in.reset();

  Output output;
  std::size_t written = 0;
  bool timed_out = false;
  char buf[64 * 1024];

  // Feed and drain together until the child has closed both outputs.
  while (in || out || err) {
    pollfd fds[3];
    OwnedFd* owners[3];
    nfds_t count = 0;
    if (in) {
      fds[count] = {in.get(), POLLOUT, 0};
      owners[count++] = &in;
    }
    for (OwnedFd* fd : {&out, &err}) {
      if (*fd) {
        fds[count] = {fd->get(), POLLIN, 0};
        owners[count++] = fd;
      }
    }
    int ready = ::poll(fds, count, poll_timeout_ms(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (ready == 0) {
      if (past(deadline)) {
        timed_out = true;
        break;
      }
      continue;
    }
    for (nfds_t i = 0; i < count; ++i) {
      OwnedFd& fd = *owners[i];
      const short ev = fds[i].revents;
      if (ev == 0) continue;
      if (&fd == &in) {
        if (ev & POLLOUT) {
          std::size_t chunk = std::min<std::size_t>(options.input.size() - written, 64 * 1024);
          ssize_t n = write_quietly(fd.get(), options.input.data() + written, chunk);
          if (n > 0) written += static_cast<std::size_t>(n);
          // A child that stops reading (EPIPE) simply does not get the rest.
          if (n < 0 && errno != EAGAIN && errno != EINTR) fd.reset();
          if (written == options.input.size()) fd.reset();
        } else {
          fd.reset();
        }
        continue;
      }
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n > 0) {
        (&fd == &out ? output.out : output.err).append(buf, static_cast<std::size_t>(n));
      } else if (n == 0) {
        fd.reset();
      } else if (errno != EAGAIN && errno != EINTR) {
        return fail(os_error_text(errno));
      }
    }
  }

  // Both outputs are closed; the child may still be running (or be a zombie not yet seen).
  if (!timed_out && !deadline) {
    auto status = child->wait();
    if (!status) return fail(status.error());
    output.status = *status;
    return output;
  }
  auto pause = std::chrono::milliseconds(1);
  while (!timed_out) {
    auto status = child->try_wait();
    if (!status) return fail(status.error());
    if (*status) {
      output.status = **status;
      return output;
    }
    auto now = Clock::now();
    if (now >= *deadline) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, *deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }

  (void)child->kill();
  auto status = child->wait();
  if (!status) return fail(status.error());
  output.status = *status;
  output.timed_out = true;
  return output;
}

}  // namespace oxtaven::process
