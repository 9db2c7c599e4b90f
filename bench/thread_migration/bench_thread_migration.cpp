// Thread-history migration benchmark (not a test). Each mode runs in its own process so that
// the peak memory it reports belongs to that work alone:
//
//   bench_thread_migration generate <home> <threads> <total bytes> [turns]
//   bench_thread_migration migrate  <home> <from> <to>   # migrate + finish(commit), as the app does
//   bench_thread_migration floor    <home> <from> <to> [flush]
//   bench_thread_migration generate-one <home> <bytes> [turns]  # one conversation of that size
//   bench_thread_migration append   <home> <bytes>       # Codex continues that conversation
//   bench_thread_migration migrate-cut <home> <from> <to> # the migration, then a stop before its commit
//   bench_thread_migration recover  <home>                # the next start rolls that back
//   bench_thread_migration recover-cut <home>             # that roll back, killed inside its rewrite
//
// `floor` is the same change done by hand: one UPDATE in one transaction, then every rollout
// whose header grows copied once with the new header (in place when the length stays);
// with `flush`, each copy or patched header is also flushed to disk. Each mode prints
// "seconds=<s> peak_kib=<k>"; `migrate` adds "lock_hold=<s>", the longest time a writer of the
// index (a probe that commits an empty write transaction every millisecond, as Codex's writers
// would) had to wait while the migration ran. `turns` fixes the number of turn rows of each
// conversation (by default at most 10), each turn at least one line long.
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "account/thread_history/rollout_header.h"
#include "account/thread_history/thread_migration.h"
#include "account/thread_history/thread_test_hooks.h"
#include "base/files.h"
#include "support/codex_home_generator.h"
#include "support/process_memory.h"

namespace fs = std::filesystem;
using namespace oxtaven;

namespace {

using testing::die;
using testing::peak_kib;

// The resident size before any work, against which the peak of the work is read.
const long kIdleKib = testing::resident_kib();

int generate(const fs::path& home, std::size_t threads, std::size_t total_bytes, std::size_t fixed_turns) {
  constexpr std::size_t kLineBytes = 1000;
  testing::HomeSpec spec;
  // Sizes vary from 0.25x to 1.75x the mean, as real conversations do.
  std::size_t mean_lines = std::max<std::size_t>(1, total_bytes / threads / kLineBytes);
  for (std::size_t i = 0; i < threads; ++i) {
    std::size_t lines = std::max<std::size_t>(1, mean_lines * (1 + 2 * (i % 7)) / 7);
    std::size_t turns = fixed_turns ? fixed_turns : std::min<std::size_t>(lines, 10);
    lines = std::max(lines, turns);
    spec.threads.push_back({.id = "019a" + std::to_string(100000 + i),
                            .provider = "openai",
                            .archived = i % 10 == 9,
                            .turns = turns,
                            .lines_per_turn = lines / turns,
                            .line_bytes = kLineBytes});
  }
  testing::make_codex_home(home, spec);
  return 0;
}

int generate_one(const fs::path& home, std::size_t bytes, std::size_t turns) {
  // Lines of about 4,000 bytes, fewer when the turns need more lines than that gives.
  const std::size_t lines_per_turn = std::max<std::size_t>(1, bytes / 4000 / turns);
  testing::make_codex_home(home, {.threads = {{.id = "019a100000",
                                               .provider = "openai",
                                               .turns = turns,
                                               .lines_per_turn = lines_per_turn,
                                               .line_bytes = std::max<std::size_t>(400, bytes / turns / lines_per_turn)}}});
  return 0;
}

fs::path only_rollout(const fs::path& home) {
  for (const auto& entry : fs::recursive_directory_iterator(home / "sessions"))
    if (entry.is_regular_file() && entry.path().extension() == ".jsonl") return entry.path();
  die("no rollout under " + home.string());
}

// Appends whole lines, each written with one write as Codex writes them.
int append(const fs::path& home, std::size_t bytes) {
  const fs::path path = only_rollout(home);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) die("open " + path.string());
  const std::string line =
      R"({"timestamp":"2025-01-02T03:04:05.000Z","type":"event_msg","payload":{"type":"agent_message","message":")" +
      std::string(4000, 'x') + "\"}}\n";
  for (std::size_t written = 0; written < bytes; written += line.size())
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) die("append " + path.string());
  ::close(fd);
  return 0;
}

template <class Work>
int measured(Work work) {
  auto start = std::chrono::steady_clock::now();
  work();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("seconds=%.3f peak_kib=%ld idle_kib=%ld\n", took.count(), peak_kib(), kIdleKib);
  return 0;
}

// Measures the longest wait for the index's write lock while it runs, the way a Codex writer
// with a long busy time-out would see it.
class LockProbe {
 public:
  explicit LockProbe(const fs::path& home) {
    if (sqlite3_open_v2((home / "state_5.sqlite").c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      die("probe: open state database");
    sqlite3_busy_timeout(db_, 600000);
    thread_ = std::thread([this] {
      while (!stop_) {
        auto start = std::chrono::steady_clock::now();
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db_));
        std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        longest_ = std::max(longest_.load(), waited.count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~LockProbe() {
    stop_ = true;
    thread_.join();
    sqlite3_close(db_);
  }
  double longest() const { return longest_; }

 private:
  sqlite3* db_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<double> longest_{0};
  std::thread thread_;
};

int migrate(const fs::path& home, const std::string& from, const std::string& to) {
  double lock_hold = 0;
  auto start = std::chrono::steady_clock::now();
  {
    LockProbe probe(home);
    if (auto r = thread_provider::migrate(home, from, to, "bench"); !r) die("migrate: " + r.error());
    if (auto r = thread_provider::finish(home, true); !r) die("finish: " + r.error());
    lock_hold = probe.longest();
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("seconds=%.3f peak_kib=%ld idle_kib=%ld lock_hold=%.3f\n", took.count(), peak_kib(), kIdleKib, lock_hold);
  return 0;
}

void exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
}

int floor(const fs::path& home, const std::string& from, const std::string& to, bool flush) {
  auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2((home / "state_5.sqlite").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    die("open state database");
  std::vector<std::string> paths;
  {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rollout_path FROM threads WHERE model_provider=?1", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, from.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
  }
  exec(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db, "UPDATE threads SET model_provider=?1 WHERE model_provider=?2", -1, &update, nullptr);
  sqlite3_bind_text(update, 1, to.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(update, 2, from.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(update) != SQLITE_DONE) die(sqlite3_errmsg(db));
  sqlite3_finalize(update);
  exec(db, "COMMIT");
  sqlite3_close(db);

  const std::string old_text = "\"model_provider\":" + thread_provider::json_string(from);
  const std::string new_text = "\"model_provider\":" + thread_provider::json_string(to);
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::string header;
    std::getline(in, header);
    auto at = header.find(old_text);
    if (at == std::string::npos) continue;
    if (new_text.size() <= old_text.size()) {
      std::string line =
          header.replace(at, old_text.size(), new_text + std::string(old_text.size() - new_text.size(), ' '));
      int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 || ::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) die("patch " + path);
      if (flush && !fs_ops::flush_fd(fd)) die("flush " + path);
      ::close(fd);
      continue;
    }
    std::ostringstream rest;
    rest << in.rdbuf();
    std::string content = header.replace(at, old_text.size(), new_text) + "\n" + rest.str();
    if (flush) {
      if (auto r = connect::write_private_file_atomic(path, content); !r) die(r.error());
    } else {
      std::ofstream(path + ".copy", std::ios::binary) << content;
      fs::rename(path + ".copy", path);
    }
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("seconds=%.3f peak_kib=%ld idle_kib=%ld\n", took.count(), peak_kib(), kIdleKib);
  return 0;
}

// The roll back killed inside its first rewrite, as a power loss or a kill there leaves it: the
// first MiB of the new content written, then the process gone. Needs the build's test seams
// (the benchmark's own build has them).
int recover_cut(const fs::path& home) {
#ifdef OXTAVEN_TEST_HOOKS
  thread_provider::test_hooks::set_write_cut([](int fd, const thread_provider::Bytes& content) {
    std::string first(std::min<std::uint64_t>(1024 * 1024, content.size()), '\0');
    if (!content.read(0, first.data(), first.size()) || ::pwrite(fd, first.data(), first.size(), 0) < 0)
      die("cut write");
    std::printf("seconds=0 peak_kib=%ld idle_kib=%ld\n", peak_kib(), kIdleKib);
    std::fflush(stdout);
    ::_exit(0);
  });
  if (auto r = thread_provider::finish(home, false); !r) die("recover-cut: " + r.error());
  die("recover-cut: the roll back rewrote no file");
#else
  die("recover-cut needs a build with OXTAVEN_TEST_HOOKS=ON: " + home.string());
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if ((args.size() == 4 || args.size() == 5) && args[0] == "generate")
    return generate(args[1], std::stoul(args[2]), std::stoull(args[3]), args.size() == 5 ? std::stoul(args[4]) : 0);
  if (args.size() == 4 && args[0] == "migrate") return migrate(args[1], args[2], args[3]);
  if ((args.size() == 4 || args.size() == 5) && args[0] == "floor")
    return floor(args[1], args[2], args[3], args.size() == 5 && args[4] == "flush");
  if ((args.size() == 3 || args.size() == 4) && args[0] == "generate-one")
    return generate_one(args[1], std::stoull(args[2]), args.size() == 4 ? std::stoul(args[3]) : 10);
  if (args.size() == 3 && args[0] == "append") return append(args[1], std::stoull(args[2]));
  if (args.size() == 4 && args[0] == "migrate-cut")
    return measured([&] {
      if (auto r = thread_provider::migrate(args[1], args[2], args[3], "bench"); !r) die("migrate: " + r.error());
    });
  if (args.size() == 2 && args[0] == "recover")
    return measured([&] {
      if (auto r = thread_provider::finish(args[1], false); !r) die("recover: " + r.error());
    });
  if (args.size() == 2 && args[0] == "recover-cut") return recover_cut(args[1]);
  std::cerr << "usage: bench_thread_migration generate <home> <threads> <bytes> [turns] | migrate <home> <from> <to> | "
               "floor <home> <from> <to> [flush] | generate-one <home> <bytes> [turns] | append <home> <bytes> | "
               "migrate-cut <home> <from> <to> | recover <home> | recover-cut <home>\n";
  return 2;
}
