// History-lookup benchmark (not a test): a Codex home of many conversations spread over a year of
// day folders, with or without forks (a fork's first file names its source's file as its history
// base) and reverts whose revision lies in another day's folder than the file it continues. Each
// mode runs in its own process:
//
//   bench_thread_forks generate <home> <conversations> <forks> <reverts>
//   bench_thread_forks migrate  <home> <from> <to>   # migrate + finish(commit), as the app does
//
// `migrate` prints "seconds=<s> peak_kib=<k> idle_kib=<k>".
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "account/thread_history/thread_migration.h"
#include "support/codex_home_generator.h"
#include "support/process_memory.h"

namespace fs = std::filesystem;
using namespace oxtaven;

namespace {

constexpr std::size_t kDays = 365;

using testing::die;
using testing::peak_kib;

// The resident size before any work, against which the peak of the work is read.
const long kIdleKib = testing::resident_kib();

class Db {
 public:
  explicit Db(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) die("open " + path.string());
  }
  ~Db() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

// The day folder and the name's time of day number `day` of 2025.
struct Day {
  std::string folder, stamp;
};
Day day_of(std::size_t day) {
  static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0, d = static_cast<int>(day % kDays);
  while (d >= kLengths[month]) d -= kLengths[month++];
  char folder[48], stamp[48];  // room for any int, so the compiler sees no truncation
  std::snprintf(folder, sizeof folder, "2025/%02d/%02d", month + 1, d + 1);
  std::snprintf(stamp, sizeof stamp, "2025-%02d-%02dT03-04-05", month + 1, d + 1);
  return {folder, stamp};
}

std::string id_of(std::size_t i) { return "019a" + std::to_string(100000 + i); }

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int generate(const fs::path& home, std::size_t conversations, std::size_t forks, std::size_t reverts) {
  testing::HomeSpec spec;
  for (std::size_t i = 0; i < conversations; ++i)
    spec.threads.push_back({.id = id_of(i), .provider = "openai", .turns = 4, .lines_per_turn = 2, .line_bytes = 200});
  const std::vector<fs::path> made = testing::make_codex_home(home, spec);
  Db state(home / "state_5.sqlite"), history(home / "thread_history_1.sqlite");
  state.exec("BEGIN");
  history.exec("BEGIN");
  for (std::size_t i = 0; i < conversations; ++i) {
    const std::string id = id_of(i);
    const Day day = day_of(i * kDays / conversations);
    const fs::path folder = home / "sessions" / day.folder;
    fs::create_directories(folder);
    fs::path path = folder / ("rollout-" + day.stamp + "-" + id + ".jsonl");
    std::string content = read_all(made[i]);
    fs::remove(made[i]);
    // The last `forks` conversations are forks of the conversation as many places before them:
    // their header names the source's file as the history they continue.
    if (i + forks >= conversations && i >= forks) {
      const std::string base = R"(,"history_base":{"thread_id":")" + id_of(i - forks) +
                               R"(","end_ordinal_exclusive":3,"end_byte_offset":400})";
      const std::size_t at = content.find('\n') - 2;  // inside `payload`, before its closing braces
      content.insert(at, base);
      history.exec("UPDATE thread_turns SET rollout_byte_offset = rollout_byte_offset + " +
                   std::to_string(base.size()) + ", rollout_end_byte_offset = rollout_end_byte_offset + " +
                   std::to_string(base.size()) + " WHERE thread_id = '" + id + "';" +
                   "UPDATE thread_history_projection_state SET next_rollout_byte_offset = next_rollout_byte_offset + " +
                   std::to_string(base.size()) + " WHERE thread_id = '" + id + "'");
    }
    std::ofstream(path, std::ios::binary) << content;
    // The first `reverts` conversations are reverted: the revision continues the first file from
    // the next day's folder, and the row names it.
    if (i < reverts) {
      const Day next = day_of(i * kDays / conversations + 1);
      const std::string key = "r" + id;
      fs::create_directories(home / "sessions" / next.folder);
      path = home / "sessions" / next.folder / ("rollout-" + next.stamp + "-" + id + "_" + key + ".jsonl");
      std::string text = R"({"timestamp":"2025-01-02T03:05:00.000Z","type":"session_meta","payload":{"id":")" + id +
                         R"(","cwd":"/w","source":"exec","model_provider":"openai","history_base":{"thread_id":")" + id +
                         R"(","end_ordinal_exclusive":5,"end_byte_offset":200}}})" + "\n";
      std::string rows;
      for (int t = 0; t < 2; ++t) {
        const std::size_t start = text.size();
        text += R"({"type":"event_msg","payload":{"type":"task_started","n":)" + std::to_string(t) + "}}\n";
        text += R"({"type":"event_msg","payload":{"type":"task_complete","n":)" + std::to_string(t) + "}}\n";
        rows += "INSERT INTO thread_turns (thread_id, rollout_byte_offset, rollout_end_byte_offset) VALUES ('" + key +
                "', " + std::to_string(start) + ", " + std::to_string(text.size()) + ");";
      }
      rows += "INSERT INTO thread_history_projection_state (thread_id, next_rollout_byte_offset) VALUES ('" + key +
              "', " + std::to_string(text.size()) + ")";
      std::ofstream(path, std::ios::binary) << text;
      history.exec(rows);
    }
    state.exec("UPDATE threads SET rollout_path = '" + path.string() + "' WHERE id = '" + id + "'");
  }
  history.exec("COMMIT");
  state.exec("COMMIT");
  return 0;
}

int migrate(const fs::path& home, const std::string& from, const std::string& to) {
  const auto start = std::chrono::steady_clock::now();
  if (auto r = thread_provider::migrate(home, from, to, "bench"); !r) die("migrate: " + r.error());
  if (auto r = thread_provider::finish(home, true); !r) die("finish: " + r.error());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("seconds=%.3f peak_kib=%ld idle_kib=%ld\n", took.count(), peak_kib(), kIdleKib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "generate")
    return generate(args[1], std::stoul(args[2]), std::stoul(args[3]), std::stoul(args[4]));
  if (args.size() == 4 && args[0] == "migrate") return migrate(args[1], args[2], args[3]);
  std::cerr << "usage: bench_thread_forks generate <home> <conversations> <forks> <reverts> | "
               "migrate <home> <from> <to>\n";
  return 2;
}
