#pragma once
// The one way this program starts a child process.
//
// A child is always started by absolute path through posix_spawn: never through a shell, never
// found on PATH. It inherits no descriptor but the three standard streams, its signal mask is
// empty and SIGPIPE is back at its default action. Every child is reaped on every path: run()
// waits for it, and a Child handle kills and reaps it when dropped unless it was detached.
//
// Every child leads a process group of its own, so a stop reaches whatever it started in turn (a
// launcher script and the program it runs, say): a stop sends SIGTERM to the whole group, then
// SIGKILL to the whole group after a grace, and reaps the child. The group is always signalled
// before the child is reaped, while the child's id still names it. What the child started in a
// session or group of its own (a command a program runs for its user, a tool's own helper) is
// tracked by parent links while the child runs and gets SIGKILL once the group has had its grace:
// a stop leaves no descendant running, at any depth, and hits no process that is not one (unless
// the program keeps what its children left in sessions of their own: AdoptedAtChildStop).
//
// Errors are texts: the system's error text (os_error_text, e.g. "No such file or directory
// (os error 2)"), or a refusal of the command itself.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oxtaven::process {

namespace detail {
class Lineage;
}

// Owns one descriptor and closes it when dropped. release() hands it over (e.g. to a Boost.Asio
// stream descriptor, which then owns it).
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) noexcept : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// A prepared command line: program, arguments, working folder and environment changes.
// Callers build it up step by step and may add arguments to a command prepared elsewhere.
class Command {
 public:
  // `program` must be absolute; spawning refuses anything else.
  explicit Command(std::filesystem::path program) : program_(std::move(program)) {}

  Command& arg(std::string value);
  Command& args(std::initializer_list<std::string_view> values);
  Command& args(std::span<const std::string> values);
  Command& current_dir(std::filesystem::path dir);
  // Environment changes apply on top of the inherited environment (or of an empty one after
  // env_clear()); a later change of the same name replaces an earlier one.
  Command& env(std::string name, std::string value);
  Command& env_remove(std::string name);
  Command& env_clear();

  const std::filesystem::path& program() const { return program_; }
  const std::vector<std::string>& arguments() const { return args_; }
  const std::optional<std::filesystem::path>& working_dir() const { return dir_; }
  // The child's whole environment as "NAME=value" entries, computed from the current one.
  std::vector<std::string> environment() const;

 private:
  std::filesystem::path program_;
  std::vector<std::string> args_;
  std::optional<std::filesystem::path> dir_;
  bool env_cleared_ = false;
  std::map<std::string, std::optional<std::string>> env_changes_;  // nullopt: removed
};

// Where one standard stream of a child goes.
enum class Stdio {
  Null,     // the null device
  Inherit,  // this program's own stream
  Pipe,     // a pipe to this program (see run() and Child for who uses it)
};

// How a process ended, as waitpid reports it.
class ExitStatus {
 public:
  ExitStatus() = default;
  explicit ExitStatus(int wait_status) : raw_(wait_status) {}

  int raw() const { return raw_; }
  bool success() const;
  std::optional<int> code() const;    // set when the process exited
  std::optional<int> signal() const;  // set when a signal ended it
  bool core_dumped() const;
  // "exit status: 1", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)": the form
  // user-facing texts embed.
  std::string display() const;

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;

 private:
  int raw_ = 0;
};

// How long a stopped child's group has between SIGTERM and SIGKILL. In test builds
// OXTAVEN_TEST_TIMINGS may shorten it ("child_stop_grace").
std::chrono::milliseconds stop_grace();

struct RunOptions {
  // Pipe: the runner writes `input` to the child's standard input while it drains the output,
  // then closes it. The child may stop reading early; the rest is dropped.
  Stdio in = Stdio::Null;
  std::string input;
  // Pipe: captured into Output::out / Output::err.
  Stdio out = Stdio::Pipe;
  Stdio err = Stdio::Pipe;
  // When set, the child is stopped (its group: SIGTERM, then SIGKILL after the grace) and reaped
  // once this much time has passed before it ended and closed its output; Output::timed_out then
  // says so.
  std::optional<std::chrono::milliseconds> timeout;
  // When set, at most this many bytes of each captured stream are kept: once a stream passes it,
  // nothing more is read, the child is stopped (as above) and reaped, and Output::limit_exceeded
  // says so. The stream then holds exactly `output_limit` + 1 bytes, so callers can tell
  // "exactly at the limit" from "over it" without holding an unbounded answer in memory.
  std::optional<std::size_t> output_limit;
  // When set, read at least every 50 ms: once it reads true, the child is stopped (as above) and
  // reaped, and Output::cancelled says so. Another thread sets it to call off a long run.
  const std::atomic<bool>* cancel = nullptr;
  // The grace of a stop, when a child needs longer than stop_grace() to end what it started.
  std::optional<std::chrono::milliseconds> stop_grace;
};

struct Output {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;
  bool limit_exceeded = false;
  bool cancelled = false;

  // Whether the child ended by itself with status 0 within its deadline, its output limit and
  // without a call-off. A run stopped for any of those is a failure, even when the child itself
  // had exited with 0 and what it started held its output open: the one test callers make.
  bool succeeded() const { return status.success() && !timed_out && !limit_exceeded && !cancelled; }
};

// Runs `command` to its end, draining standard output and error together (a child that fills
// one pipe never blocks on it). Errors: the child could not be started (the system's error text,
// or the refusal of a relative program path), or reading its output failed. The child is reaped
// before run() returns, whatever happens.
Result<Output> run(const Command& command, const RunOptions& options = {});

struct SpawnOptions {
  Stdio in = Stdio::Inherit;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
};

// A running child, leader of its own process group. Dropping it kills its group (SIGKILL) and
// reaps it, unless it has been waited for or detached. Used by one owner at a time.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  // This program's ends of the pipes chosen at spawn (empty otherwise). They are close-on-exec;
  // callers may release() them to an owner of their own.
  OwnedFd& stdin_pipe() { return in_; }
  OwnedFd& stdout_pipe() { return out_; }
  OwnedFd& stderr_pipe() { return err_; }

  // The exit status when the child has ended (it is then reaped), nothing while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Waits at most `timeout` for the child to end and returns as soon as it does: the exit status
  // (the child is then reaped), or nothing when it still runs.
  Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds timeout);
  // Blocks until the child ends and reaps it. Closes this program's end of a stdin pipe first,
  // so a child reading to the end of its input can finish.
  Result<ExitStatus> wait();
  // Learns what the child still runs, as a stop begins: what the stop then ends and keeps is
  // decided by this look (see AdoptedAtChildStop). A stop must look before the child can notice
  // anything of it (its pipes closing, a signal): a child that ends its commands when its input
  // closes would otherwise hand over what those ran before the look, and that would be kept as
  // if left on purpose. stop(), kill() and the drop look first themselves; an owner that closes
  // pipe ends it took from the handle before it stops the child calls this before it closes them.
  // Only the first look of a stop counts; later ones only add what the child starts meanwhile.
  void begin_stop();
  // Sends SIGKILL to the child's group and to every descendant known. Success when the child has
  // already been reaped.
  Status kill();
  // Stops the child and everything it started: SIGTERM to the group, up to `grace` for the child
  // to end (and to end what it started), then SIGKILL to the group and to every descendant left,
  // and reaps the child. Closes a stdin pipe first, once it has looked at what the child runs
  // (begin_stop). The exit status, as wait() gives it.
  Result<ExitStatus> stop(std::chrono::milliseconds grace = stop_grace());
  // Looks at the child's descendants again, so that one orphaned later is still known as its.
  // run() does this while it waits; an owner of a long-running child may call it now and then.
  void track_descendants();
  // Lets the child outlive this handle: it is no longer killed on drop, and a background thread
  // reaps it when it ends so it never lingers as a zombie. The handle is empty afterwards: pipe
  // ends still held here are closed, so release() those the child should keep first.
  void detach();

 private:
  friend Result<Child> spawn(const Command& command, const SpawnOptions& options);
  Child() = default;
  void kill_and_reap() noexcept;
  // Waits at most `timeout` for the child to end, without reaping it: whether it has.
  bool ended_within(std::chrono::milliseconds timeout);

  void forget() noexcept;

  pid_t pid_ = -1;
  bool gone_ = false;  // reaped (here or elsewhere): its pid must never be signalled again
  std::optional<ExitStatus> status_;
  std::shared_ptr<detail::Lineage> lineage_;  // its descendants, by parent links and start times
  OwnedFd in_;
  OwnedFd out_;
  OwnedFd err_;
};

// write(2) that does not let a child which closed its end of a pipe raise SIGPIPE in this
// program: the write fails with EPIPE instead. Same result and errno as write(2).
ssize_t write_quietly(int fd, const char* data, std::size_t size);

// What the stop of one child does with the processes this program adopted.
enum class AdoptedAtChildStop {
  // Ends those that started after the child and that no other child or earlier orphan is known
  // to have left, with what they started: once handed over, an orphan's parent link no longer
  // tells whose it was. For children whose helpers nobody means to keep.
  EndedWithIt,
  // Ends what the child still runs as its stop begins, in any session, and only those left in a
  // session that it or one of those is in: what was left in a session of its own (a daemon, a
  // server started with setsid, a tmux server, a job left in the session of a command that has
  // ended) was left there on purpose and runs on until the program's own stop (end_adopted). So
  // does what an earlier look of the child's descendants saw there: what a stop keeps never
  // depends on when the looks fell. Every way a child stops keeps to it: its stop, its kill, its
  // drop, and run()'s deadline, output limit and call-off.
  KeptInOwnSessions,
};

// Makes this program keep the orphans among its children's descendants (on Linux a child
// subreaper): they stay within reach of a stop instead of escaping to init. Every child of this
// program that no handle owns is then one it adopted, and is its own: a background thread, woken
// only when a child ends (SIGCHLD), reaps each adopted child that ends, whether any look ever saw
// it or not, and never one a handle owns; it sleeps while nothing ends. What the stop of a child
// ends of them, `at_child_stop` says. Called once at the start of each program of ours that
// starts others, before it starts any thread, and only in a program where nothing but spawn()
// starts children. Gives whether the system agreed.
bool keep_orphans_of_children(AdoptedAtChildStop at_child_stop = AdoptedAtChildStop::EndedWithIt);

// Ends everything this program adopted, at any depth and in any session, by the freeze-then-kill
// a stop uses (each process pinned by its id and start time, so none that is not ours is hit);
// children that handles own, and what runs below them, are left to their handles. A process that
// may not be signalled (another user's) is given up at the first refusal, with what runs below
// it, and named in the log; so is one in any stop. A program that
// keeps orphans calls it as it stops. Does nothing in a program that does not keep orphans.
void end_adopted();

// Starts `command` with the chosen streams. Errors: the refusal of a relative program path, or
// the system's error text when it cannot be started (nothing is left running then).
Result<Child> spawn(const Command& command, const SpawnOptions& options = {});

}  // namespace oxtaven::process
