// Starting a child with posix_spawn, and the handle that owns it until it is reaped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/os_error.h"
#include "base/process.h"
#include "base/process_lineage.h"
#include "base/timings.h"

namespace oxtaven::process {

namespace {

// Keeps a descriptor off 0, 1 and 2, so that placing a child's streams never overwrites
// another descriptor placed before it (possible when this program runs with a standard stream
// closed).
Status lift_above_stdio(OwnedFd& fd) {
  if (fd.get() > 2) return {};
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) return fail(os_error_text(errno));
  fd.reset(moved);
  return {};
}

struct PipeEnds {
  OwnedFd read;
  OwnedFd write;
};

Result<PipeEnds> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  PipeEnds ends{OwnedFd(fds[0]), OwnedFd(fds[1])};
  if (auto s = lift_above_stdio(ends.read); !s) return fail(s.error());
  if (auto s = lift_above_stdio(ends.write); !s) return fail(s.error());
  return ends;
}

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// The child's group and the child itself (in case it left the group). Only called while the
// child is not reaped, so its id cannot have been reused: the group it leads is still ours.
void signal_group(pid_t pid, int signal) {
  ::killpg(pid, signal);
  ::kill(pid, signal);
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Sets up one standard stream of the child. `ours` receives this program's end of a pipe;
// `theirs` keeps the child's end open until the spawn is done.
Status place_stream(FileActions& fa, Stdio mode, int target, OwnedFd& ours, OwnedFd& theirs) {
  const bool child_reads = target == STDIN_FILENO;
  switch (mode) {
    case Stdio::Inherit:
      return {};
    case Stdio::Null: {
      int rc = ::posix_spawn_file_actions_addopen(fa.get(), target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
      if (rc != 0) return fail(os_error_text(rc));
      return {};
    }
    case Stdio::Pipe: {
      auto ends = make_pipe();
      if (!ends) return fail(ends.error());
      ours = std::move(child_reads ? ends->write : ends->read);
      theirs = std::move(child_reads ? ends->read : ends->write);
      // dup2 in the child clears close-on-exec on the copy only.
      int rc = ::posix_spawn_file_actions_adddup2(fa.get(), theirs.get(), target);
      if (rc != 0) return fail(os_error_text(rc));
      return {};
    }
  }
  return {};
}

}  // namespace

std::chrono::milliseconds stop_grace() {
  std::chrono::milliseconds grace{1000};
  apply_timing_override("child_stop_grace", grace);
  return grace;
}

Result<Child> spawn(const Command& command, const SpawnOptions& options) {
  const std::filesystem::path& program = command.program();
  if (!program.is_absolute()) return fail("程序路径不是绝对路径: " + program.string());

  // A NUL inside a text would silently cut it short in the child's argv or environment.
  static constexpr std::string_view kNulText = "nul byte found in provided data";
  if (has_nul(program.native())) return fail(std::string(kNulText));
  for (const auto& a : command.arguments()) {
    if (has_nul(a)) return fail(std::string(kNulText));
  }
  if (command.working_dir() && has_nul(command.working_dir()->native())) return fail(std::string(kNulText));
  std::vector<std::string> environment = command.environment();
  for (const auto& e : environment) {
    if (has_nul(e)) return fail(std::string(kNulText));
  }

  std::vector<char*> argv;
  argv.reserve(command.arguments().size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : command.arguments()) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  FileActions fa;
  SpawnAttr attr;
  if (!fa.ok() || !attr.ok()) return fail(os_error_text(ENOMEM));

  Child child;
  OwnedFd child_in, child_out, child_err;
  if (auto s = place_stream(fa, options.in, STDIN_FILENO, child.in_, child_in); !s) return fail(s.error());
  if (auto s = place_stream(fa, options.out, STDOUT_FILENO, child.out_, child_out); !s) return fail(s.error());
  if (auto s = place_stream(fa, options.err, STDERR_FILENO, child.err_, child_err); !s) return fail(s.error());
  // Whatever this program holds open without close-on-exec (ours or a library's) stays here.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(fa.get(), 3); rc != 0) return fail(os_error_text(rc));
  if (command.working_dir()) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(fa.get(), command.working_dir()->c_str()); rc != 0) {
      return fail(os_error_text(rc));
    }
  }

  // The child starts with no blocked signal and with SIGPIPE at its default action, even when
  // this program ignores SIGPIPE or the calling thread blocks signals.
  sigset_t empty_mask, defaults;
  sigemptyset(&empty_mask);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigmask(attr.get(), &empty_mask);
  ::posix_spawnattr_setsigdefault(attr.get(), &defaults);
  // A group of its own, which a stop signals whole.
  ::posix_spawnattr_setpgroup(attr.get(), 0);
  ::posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  {
    auto registering = detail::spawn_lock();
    // glibc reports a failed exec here and has already reaped the failed child.
    int rc = ::posix_spawn(&pid, program.c_str(), fa.get(), attr.get(), argv.data(), envp.data());
    if (rc != 0) return fail(os_error_text(rc));
    // Not reaped before this, so the start time read is the child's own.
    child.lineage_ = std::make_shared<detail::Lineage>(pid, detail::start_time_of(pid));
    detail::register_child(pid, child.lineage_);
  }
  child.pid_ = pid;
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      gone_(std::exchange(other.gone_, true)),
      status_(std::exchange(other.status_, std::nullopt)),
      lineage_(std::move(other.lineage_)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    gone_ = std::exchange(other.gone_, true);
    status_ = std::exchange(other.status_, std::nullopt);
    lineage_ = std::move(other.lineage_);
    in_ = std::move(other.in_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
  }
  return *this;
}

Child::~Child() { kill_and_reap(); }

void Child::kill_and_reap() noexcept {
  if (pid_ > 0 && !gone_) {
    // Looked at before the kill, and before the pipes close below.
    begin_stop();
    signal_group(pid_, SIGKILL);
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    forget();
    // Only a child dropped while it ran takes what it started along; one that ended by itself
    // may have meant its descendants to live on.
    if (lineage_) lineage_->end_descendants();
  }
  lineage_.reset();
  pid_ = -1;
  gone_ = true;
  status_.reset();
  in_.reset();
  out_.reset();
  err_.reset();
}

// The child has been reaped: its id is free for others from now on.
void Child::forget() noexcept {
  if (!gone_ && pid_ > 0) detail::unregister_child(pid_);
  gone_ = true;
}

void Child::track_descendants() {
  if (lineage_ && !gone_) lineage_->refresh();
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0 || gone_) return fail(os_error_text(ECHILD));
  int st = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &st, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    int e = errno;
    // Reaped by someone else: the pid may be reused, so it must never be signalled again.
    if (e == ECHILD) forget();
    return fail(os_error_text(e));
  }
  if (r == 0) return std::optional<ExitStatus>{};
  status_ = ExitStatus(st);
  forget();
  return status_;
}

bool Child::ended_within(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A pidfd becomes readable the moment the child ends, so the wait ends then too.
  OwnedFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (pidfd) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{pidfd.get(), POLLIN, 0};
      int ready = ::poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready >= 0 || errno != EINTR) return ready > 0;
    }
  }
  // No pidfds (another kernel or system): look again in short steps, leaving the child unreaped.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    siginfo_t info{};
    int r;
    do {
      r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0 || info.si_pid == pid_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

Result<std::optional<ExitStatus>> Child::wait_for(std::chrono::milliseconds timeout) {
  auto status = try_wait();
  if (!status || *status || timeout <= std::chrono::milliseconds::zero()) return status;
  // The child is not reaped before try_wait below, so its pid cannot have been reused meanwhile.
  (void)ended_within(timeout);
  return try_wait();
}

Result<ExitStatus> Child::wait() {
  in_.reset();
  if (status_) return *status_;
  if (pid_ <= 0 || gone_) return fail(os_error_text(ECHILD));
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0) {
    int e = errno;
    if (e == EINTR) continue;
    if (e == ECHILD) forget();
    return fail(os_error_text(e));
  }
  status_ = ExitStatus(st);
  forget();
  return *status_;
}

void Child::begin_stop() {
  if (pid_ > 0 && !gone_ && !status_ && lineage_) lineage_->settle_for_stop();
}

Status Child::kill() {
  if (gone_) {
    if (lineage_) (void)lineage_->kill_descendants();
    return {};
  }
  if (pid_ <= 0) return fail(os_error_text(ESRCH));
  begin_stop();
  const bool group = ::killpg(pid_, SIGKILL) == 0;
  const bool self = ::kill(pid_, SIGKILL) == 0;
  const int err = errno;
  if (lineage_) {
    lineage_->freeze_descendants();
    (void)lineage_->kill_descendants();
  }
  if (!group && !self) return fail(os_error_text(err));
  return {};
}

Result<ExitStatus> Child::stop(std::chrono::milliseconds grace) {
  // What the child runs is learnt before its input closes: one that ends its commands then would
  // otherwise hand over what they ran before the look.
  begin_stop();
  in_.reset();
  if (!status_ && (pid_ <= 0 || gone_)) return fail(os_error_text(ECHILD));
  // A child that had already ended by itself leaves its descendants alone, as on a drop.
  const bool stopped = !status_;
  if (!status_) {
    signal_group(pid_, SIGTERM);
    // The grace is the child's to end what it started in its own way; meanwhile what it started
    // is looked at again, so that what it orphans stays known.
    const auto until = std::chrono::steady_clock::now() + grace;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds::zero()) break;
      if (ended_within(std::min(left, std::chrono::milliseconds(50)))) break;
      if (lineage_) lineage_->refresh();
    }
    if (lineage_) lineage_->refresh();
    // Whatever the group still holds goes now; the child, ended or not, keeps the group's id ours
    // until wait() below reaps it.
    signal_group(pid_, SIGKILL);
  }
  auto status = wait();
  if (stopped && lineage_) lineage_->end_descendants();
  return status;
}

void Child::detach() {
  if (pid_ > 0 && !gone_) {
    const pid_t pid = pid_;
    try {
      std::thread([pid] {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        detail::unregister_child(pid);
      }).detach();
    } catch (...) {
      // No thread to spare: the child is reaped by init once this program exits.
    }
    gone_ = true;
  }
  lineage_.reset();
  pid_ = -1;
  status_.reset();
  in_.reset();
  out_.reset();
  err_.reset();
}

}  // namespace oxtaven::process
