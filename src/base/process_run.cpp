// Running a child to its end: feeding its input, draining its output, honouring a time-out.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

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

// How often a run that can be called off looks at its flag.
constexpr int kCancelCheckMs = 50;
// How often a running child's descendants are looked at again, so that what it orphans while it
// runs (a command started in the background, say) is still ended by a stop.
constexpr auto kTrackEvery = std::chrono::milliseconds(200);

int poll_timeout_ms(const std::optional<Clock::time_point>& deadline, bool cancellable) {
  int wait = static_cast<int>(kTrackEvery.count());
  if (deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    wait = static_cast<int>(std::clamp<long long>(left, 0, wait));
  }
  if (cancellable && wait > kCancelCheckMs) wait = kCancelCheckMs;
  return wait;
}

// Looks at the child's descendants again once `kTrackEvery` has passed since the last look.
void track(Child& child, Clock::time_point& last) {
  const auto now = Clock::now();
  if (now - last < kTrackEvery) return;
  last = now;
  child.track_descendants();
}

bool called_off(const RunOptions& options) { return options.cancel != nullptr && options.cancel->load(); }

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

namespace {

// How many bytes of one stream are kept: the limit and one more, so "over the limit" shows.
std::size_t kept_bytes(const std::optional<std::size_t>& limit) {
  if (!limit) return SIZE_MAX;
  return *limit == SIZE_MAX ? *limit : *limit + 1;
}

// Appends without letting the string grow far beyond what may be kept: growth doubles as usual,
// but jumps straight to `keep` once it nears it, so at most `keep` plus a quarter of it is ever
// held, even while a string is regrown.
void append_bounded(std::string& sink, const char* data, std::size_t n, std::size_t keep) {
  if (keep != SIZE_MAX && sink.size() + n > sink.capacity()) {
    std::size_t target = std::max(sink.capacity() * 2, sink.size() + n);
    if (target > keep / 4) target = keep;
    // reserve() on a grown string may double past the request; a fresh string takes it exactly.
    std::string grown;
    grown.reserve(target);
    grown.append(sink);
    sink.swap(grown);
  }
  sink.append(data, n);
}

}  // namespace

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
  bool exceeded = false;
  bool cancelled = false;
  const std::size_t keep = kept_bytes(options.output_limit);
  char buf[64 * 1024];

  auto tracked = Clock::now();
  // Feed and drain together until the child has closed both outputs.
  while (in || out || err) {
    track(*child, tracked);
    if (called_off(options)) {
      cancelled = true;
      break;
    }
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
    int ready = ::poll(fds, count, poll_timeout_ms(deadline, options.cancel != nullptr));
    if (ready < 0 && errno != EINTR) return fail(os_error_text(errno));
    // Looked at on every round, not only on a quiet one: a child that writes without pause
    // would otherwise never meet its deadline.
    if (past(deadline)) {
      timed_out = true;
      break;
    }
    if (ready <= 0) continue;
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
      std::string& sink = &fd == &out ? output.out : output.err;
      ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, keep - sink.size()));
      if (n > 0) {
        append_bounded(sink, buf, static_cast<std::size_t>(n), keep);
        if (sink.size() == keep && options.output_limit) exceeded = true;
      } else if (n == 0) {
        fd.reset();
      } else if (errno != EAGAIN && errno != EINTR) {
        return fail(os_error_text(errno));
      }
    }
    if (exceeded) break;
  }

  // Both outputs are closed (or one passed its limit); the child may still be running, or be a
  // zombie not yet seen.
  if (!exceeded && !timed_out && !cancelled && !deadline && !options.cancel) {
    auto status = child->wait();
    if (!status) return fail(status.error());
    output.status = *status;
    return output;
  }
  // A child that closed its outputs but still runs is waited for in steps, so the deadline and
  // the cancel flag keep counting.
  while (!exceeded && !timed_out && !cancelled) {
    track(*child, tracked);
    auto step = std::chrono::milliseconds(kTrackEvery);
    if (deadline) step = std::min(step, std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()));
    if (options.cancel) step = std::min(step, std::chrono::milliseconds(kCancelCheckMs));
    auto status = child->wait_for(std::max(step, std::chrono::milliseconds(0)));
    if (!status) return fail(status.error());
    if (*status) {
      output.status = **status;
      return output;
    }
    if (called_off(options)) cancelled = true;
    else if (past(deadline)) timed_out = true;
  }

  auto status = child->stop(options.stop_grace.value_or(stop_grace()));
  if (!status) return fail(status.error());
  output.status = *status;
  output.timed_out = timed_out;
  output.limit_exceeded = exceeded;
  output.cancelled = cancelled;
  return output;
}

}  // namespace oxtaven::process
