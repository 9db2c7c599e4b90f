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
#include "account/thread_history/thread_migration.h"
#include "account/thread_history/thread_test_hooks.h"
#include "support/temp_dir.h"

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

}  // namespace
}  // namespace oxtaven::thread_provider
