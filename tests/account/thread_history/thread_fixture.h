#pragma once
// Shared pieces of the thread-history tests: a typical Codex home, a child process that holds
// a lock while the test runs, and the snapshot of everything a migration may touch.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "account/thread_history/thread_migration.h"
#include "account/thread_history/thread_test_hooks.h"
#include "base/files.h"
#include "support/codex_home_generator.h"

namespace oxtaven::testing {

// Every row of the index and every byte of the rollout folders. Temporary files that a writer
// killed half-way leaves behind (never named *.jsonl, so Codex ignores them) are left out.
struct HomeState {
  std::string index;
  std::map<std::string, std::string> files;
  friend bool operator==(const HomeState&, const HomeState&) = default;
};

inline HomeState capture(const std::filesystem::path& home) {
  HomeState state{dump_index(home), {}};
  for (const char* folder : {"sessions", "archived_sessions"})
    for (auto& [name, bytes] : read_tree(home / folder))
      if (name.find(".oxtaven-tmp-") == std::string::npos) state.files[std::string(folder) + "/" + name] = bytes;
  return state;
}

// A forked child that runs `hold` (take a lock, open a transaction, ...), reports that it is
// ready, and keeps what it holds until the value is dropped.
class HoldingChild {
 public:
  explicit HoldingChild(const std::function<void()>& hold) {
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      hold();
      char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(2);
      ::read(release[0], &c, 1);  // returns at EOF, when the parent lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = 0;
    ready_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;
  ~HoldingChild() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool ready_ = false;
};

// Holds an exclusive flock on `path` (in the child, so it contends like another program).
inline std::function<void()> flock_of(const std::filesystem::path& path) {
  return [path] {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(3);
  };
}

// Codex with a thread loaded, as it really behaves: an exclusive flock on the thread's writer
// lock in the Codex home, and the rollout file open for appending. It never locks the rollout.
inline std::function<void()> codex_with_thread_loaded(const std::filesystem::path& home, const std::string& id,
                                                      const std::filesystem::path& rollout) {
  return [home, id, rollout] {
    std::error_code ec;
    std::filesystem::create_directories(home / "thread-writer-locks", ec);
    int lock = ::open((home / "thread-writer-locks" / (id + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) ::_exit(3);
    if (::open(rollout.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) < 0) ::_exit(4);
  };
}

// Appends `line` through an O_APPEND handle, as Codex writes a turn; ignores every lock.
inline void append_line(const std::filesystem::path& rollout, std::string_view line) {
  int fd = ::open(rollout.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
  ::close(fd);
}

// Runs `body` in a forked child and returns its exit status (or 128 + signal).
inline int run_in_child(const std::function<void()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A home with one thread of each kind a migration from "openai" meets: two headers that keep
// their length when the new provider is not longer, one that needs spaces as padding, an
// archived thread, a thread of another provider and a thread whose rollout file is missing.
inline HomeSpec mixed_home(bool history = true) {
  HomeSpec spec;
  spec.history_database = history;
  spec.threads = {
      {.id = "t-compact", .provider = "openai"},
      {.id = "t-spaced", .provider = "openai", .shape = HeaderShape::kSpacedColon},
      {.id = "t-padded", .provider = "openai", .shape = HeaderShape::kTrailingSpaces, .trailing_spaces = 2},
      {.id = "t-archived", .provider = "openai", .archived = true, .turns = 3},
      {.id = "t-other", .provider = "anthropic"},
      {.id = "t-missing", .provider = "openai", .write_file = false},
  };
  return spec;
}

// Writes the rollout file `path` of `thread` as Codex writes it: the session header `text`, then
// `turns` turns of two lines each, whose rows (and progress) go under `key` after running `sql`
// on the history database; the thread's row names the file.
inline void write_rollout(const std::filesystem::path& home, const std::filesystem::path& path, std::string_view thread,
                          std::string_view key, std::string text, std::size_t turns, std::string sql = {}) {
  for (std::size_t t = 0; t < turns; ++t) {
    const std::size_t start = text.size();
    text += R"({"type":"event_msg","payload":{"type":"task_started","n":)" + std::to_string(t) + "}}\n";
    text += R"({"type":"event_msg","payload":{"type":"task_complete","n":)" + std::to_string(t) + "}}\n";
    sql += "INSERT INTO thread_turns (thread_id, rollout_byte_offset, rollout_end_byte_offset) VALUES ('" +
           std::string(key) + "', " + std::to_string(start) + ", " + std::to_string(text.size()) + ");";
  }
  sql += "INSERT INTO thread_history_projection_state (thread_id, next_rollout_byte_offset) VALUES ('" +
         std::string(key) + "', " + std::to_string(text.size()) + ");";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  exec_sql(home / "thread_history_1.sqlite", sql);
  exec_sql(home / "state_5.sqlite",
           "UPDATE threads SET rollout_path = '" + path.string() + "' WHERE id = '" + std::string(thread) + "'");
}

#ifdef OXTAVEN_TEST_HOOKS
// Runs a migration from `from` to `to` in a child that is killed when it reaches step `at`;
// returns the child's exit status (9: killed there).
inline int migrate_killed_at(const std::filesystem::path& home, std::string_view at, std::string_view from,
                             std::string_view to) {
  return run_in_child([&] {
    thread_provider::test_hooks::set_step_hook([&](std::string_view step) {
      if (step == at) ::_exit(9);
    });
    (void)thread_provider::migrate(home, from, to, "s");
    ::_exit(0);
  });
}
#endif

}  // namespace oxtaven::testing
