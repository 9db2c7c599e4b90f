// The migration and its roll back hold no conversation whole: each runs in a child whose peak
// resident memory, above what the child had when it began, must stay far below the size of the
// one large conversation it rewrites. Page cache does not count, and neither do other processes,
// so the figure holds under the sanitizers and beside parallel runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>

#include "account/thread_history/thread_fixture.h"
#include "account/thread_history/thread_journal.h"
#include "account/thread_history/thread_migration.h"
#include "account/thread_history/thread_test_hooks.h"
#include "support/temp_dir.h"

// Resident growth stands for the memory the work holds at once; the address sanitizer's
// quarantine would keep every block freed during the work resident as well, up to 256 MiB, so
// it is kept to a token size in this program.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=1"; }

namespace oxtaven::thread_provider {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::size_t kMiB = 1024 * 1024;

std::int64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stoll(line.substr(std::strlen(field)));
  return -1;
}

// Bytes of resident memory `body` added at its peak, run in a child; -1 when the system cannot
// say (no resettable peak).
std::int64_t peak_growth(const std::function<void()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const int status = testing::run_in_child([&] {
    ::close(fds[0]);
    std::int64_t growth = -1;
    // Writing 5 resets the peak to the present figure.
    if (std::ofstream("/proc/self/clear_refs") << "5") {
      const std::int64_t start = status_kib("VmRSS:");
      body();
      growth = (status_kib("VmHWM:") - start) * 1024;
    }
    if (::write(fds[1], &growth, sizeof growth) != sizeof growth) ::_exit(2);
    ::_exit(0);
  });
  ::close(fds[1]);
  std::int64_t growth = -1;
  if (status != 0 || ::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  ::close(fds[0]);
  return growth;
}

// Large lines as Codex writes tool output, `count` of them of a MiB each.
void append_large_lines(const fs::path& rollout, int count, char fill) {
  std::ofstream out(rollout, std::ios::binary | std::ios::app);
  const std::string output(kMiB - 64, fill);
  for (int i = 0; i < count; ++i) out << R"({"type":"response_item","payload":{"output":")" << output << "\"}}\n";
}

TEST(ThreadMemory, MigrationAndRollBackOfALargeConversationStayBounded) {
  TempDir home;
  const auto paths = testing::make_codex_home(home.path(), {.threads = {{.id = "large", .provider = "openai"}}});
  constexpr int kConversationMiB = 40;
  append_large_lines(paths[0], kConversationMiB, 'a');
  // Opening the databases and the sanitizers' own bookkeeping take some 16 MiB whatever the size;
  // a single copy of the conversation would already pass the bound.
  const std::int64_t bound = 32 * kMiB;

  const std::int64_t migration = peak_growth([&] {
    if (!migrate(home.path(), "openai", "Oxtaven", "s")) ::_exit(3);
  });
  if (migration < 0) GTEST_SKIP() << "no resettable peak of resident memory";
  EXPECT_LT(migration, bound) << "the migration";
  ASSERT_TRUE(fs::exists(home / kJournalName));  // the child's migration is pending

  // Codex appends after the migration; the roll back keeps those lines in a record. It is cut
  // once inside its rewrite, and the next roll back finishes it.
  append_large_lines(paths[0], 4, 'b');
  const std::string expected_tail = [&] {
    std::string all = fs_ops::read_file(paths[0]).value();
    return all.substr(all.find('\n') + 1);
  }();
  EXPECT_EQ(testing::run_in_child([&] {
              // Killed with its first pages written.
              test_hooks::set_write_cut([](int fd, const Bytes& content) {
                std::string first(4 * kMiB, '\0');
                if (!content.read(0, first.data(), first.size()) || !write_at(fd, first, 0)) ::_exit(2);
                ::_exit(9);
              });
              (void)finish(home.path(), false);
            }),
            9);
  const std::int64_t roll_back = peak_growth([&] {
    if (auto r = finish(home.path(), false); !r) {
      ADD_FAILURE() << r.error();
      ::_exit(3);
    }
  });
  EXPECT_LT(roll_back, bound) << "the roll back after a cut";
  std::cout << "peak growth: migration " << migration / 1024 << " KiB, roll back " << roll_back / 1024 << " KiB\n";
  EXPECT_FALSE(fs::exists(home / kJournalName));
  const std::string all = fs_ops::read_file(paths[0]).value();
  EXPECT_NE(all.substr(0, all.find('\n')).find("\"openai\""), std::string::npos);
  EXPECT_TRUE(all.substr(all.find('\n') + 1) == expected_tail) << "the conversation lost or changed bytes";
}

// Offset rows are read and written one thread at a time. A history of many turn rows (one
// conversation of 120,000 turns beside 100 conversations of 100) goes through a roll back
// stopped inside its rewrite after Codex appended lines, then through the switch each way, each
// step far below what holding the rows together costs: as JSON, as the journal once kept them,
// some 0.8 KiB a row, about 100 MiB here.
TEST(ThreadMemory, ManyTurnRowsStayBounded) {
  TempDir home;
  testing::HomeSpec spec;
  spec.threads.push_back({.id = "long", .provider = "openai", .turns = 120000, .lines_per_turn = 1, .line_bytes = 100});
  for (int i = 0; i < 100; ++i)
    spec.threads.push_back(
        {.id = "t" + std::to_string(i), .provider = "openai", .turns = 100, .lines_per_turn = 1, .line_bytes = 100});
  const auto paths = testing::make_codex_home(home.path(), spec);
  auto expected = testing::capture(home.path());
  // The long conversation's rows, a few copies of them (some 5 MiB each), and the databases' own
  // page caches.
  const std::int64_t bound = 64 * kMiB;
  // The roll back that finishes a stopped one holds the rows of its restore record (before and
  // after), the rows as they are and their order by row id: a copy more of each set it compares
  // passes this.
  const std::int64_t second_bound = 40 * kMiB;

  const auto step = [&](const char* name, const std::function<Status()>& body, std::int64_t limit) {
    const std::int64_t growth = peak_growth([&] {
      if (auto r = body(); !r) {
        std::cerr << name << ": " << r.error() << std::endl;
        ::_exit(3);
      }
    });
    EXPECT_GE(growth, 0) << name;
    EXPECT_LT(growth, limit) << name;
    std::cout << "peak growth: " << name << " " << growth / 1024 << " KiB" << std::endl;
  };
  step("migration left pending", [&] { return migrate(home.path(), "openai", "Oxtaven", "s"); }, bound);
  ASSERT_TRUE(fs::exists(home / kJournalName));

  // Codex goes on with two conversations; the roll back is then killed inside its first rewrite,
  // once it has written its restore record.
  const std::string line = R"({"type":"event_msg","payload":{"message":"appended"}})" "\n";
  for (std::size_t k : {std::size_t{0}, std::size_t{1}}) {
    testing::append_line(paths[k], line);
    expected.files[fs::relative(paths[k], home.path()).string()] += line;
  }
  EXPECT_EQ(testing::run_in_child([&] {
              test_hooks::set_write_cut([](int fd, const Bytes& content) {
                std::string first(64 * 1024, '\0');
                const auto n = std::min<std::uint64_t>(first.size(), content.size());
                if (!content.read(0, first.data(), n) || !write_at(fd, std::string_view(first).substr(0, n), 0))
                  ::_exit(2);
                ::_exit(9);
              });
              (void)finish(home.path(), false);
            }),
            9);
  step("roll back after a stop", [&] { return finish(home.path(), false); }, second_bound);
  EXPECT_FALSE(fs::exists(home / kJournalName));
  // Every row points where it did and every byte Codex wrote is kept.
  EXPECT_TRUE(testing::capture(home.path()) == expected) << "the roll back changed rows or bytes";

  step("switch", [&]() -> Status {
    if (auto r = migrate(home.path(), "openai", "Oxtaven", "s"); !r) return r;
    return finish(home.path(), true);
  }, bound);
  step("switch back", [&]() -> Status {
    if (auto r = migrate(home.path(), "Oxtaven", "openai", "s"); !r) return r;
    return finish(home.path(), true);
  }, bound);
}

}  // namespace
}  // namespace oxtaven::thread_provider
