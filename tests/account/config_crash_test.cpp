// A relay write killed at any durable step leaves a Codex home that the next configuration write,
// in another process, brings back to exactly the old or exactly the new pair of files, auth
// cache and thread history.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <fstream>

#include "account/auth_cache.h"
#include "account/crash_steps.h"
#include "account/thread_fixture.h"
#include "account/thread_journal.h"
#include "account/thread_test_hooks.h"
#include "account/thread_writer_lock.h"
#include "account/transaction/config_transaction.h"
#include "account/transaction/relay_write.h"
#include "base/descriptor_limit.h"
#include "base/files.h"
#include "support/codex_home_builder.h"
#include "support/result_text.h"
#include "support/temp_dir.h"

namespace oxtaven::real_codex_config {
namespace {

using thread_provider::crash_steps::kCrashed;
using thread_provider::crash_steps::StepCounter;
constexpr int kFinished = 78;
constexpr int kFailed = 79;
const std::string kToken = "oxt_device_crash";

struct Snapshot {
  std::optional<std::string> config, auth, personal, state;
  testing::HomeState threads;
  bool journal = false;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot snapshot(const testing::CodexHomeBuilder& b) {
  return {b.read("config.toml"),
          b.read("auth.json"),
          b.read(auth_cache::kPersonalAuth),
          b.read(auth_cache::kStateFile),
          testing::capture(b.home()),
          b.read(std::string(kJournalFile)).has_value()};
}

// An own setup, signed in, with thread history of the own provider.
void make_home(const fs::path& home) {
  std::error_code ec;
  fs::remove_all(home, ec);
  testing::make_codex_home(home, testing::mixed_home(true));
  testing::CodexHomeBuilder(home).config(testing::config_variants::kOwn).login();
}


TEST(ConfigCrash, EveryDurableStepOfARelayWrite) {
  testing::TempDir root;
  const fs::path home = root / ".codex";
  const std::string relay = testing::relay_template_text();
  testing::CodexHomeBuilder b(home);

  make_home(home);
  const Snapshot old_state = snapshot(b);
  int total = 0;
  {
    StepCounter counter(0);
    auto written = write_config_pair(home, relay, kToken, "1");
    ASSERT_TRUE(written) << written.error();
    total = counter.steps();
  }
  const Snapshot new_state = snapshot(b);
  ASSERT_NE(old_state, new_state);
  ASSERT_GT(total, 15);
  std::fprintf(stderr, "relay write: %d steps\n", total);

  int old_seen = 0, new_seen = 0;
  for (int n = 1; n <= total + 1; ++n) {
    make_home(home);
    const int status = testing::run_in_child([&] {
      StepCounter counter(n);
      auto written = write_config_pair(home, relay, kToken, "1");
      ::_exit(written ? kFinished : 1);
    });
    ASSERT_EQ(status, n <= total ? kCrashed : kFinished) << "step " << n;

    // Recovery runs here, in a process other than the one that died.
    {
      auto lock = operation_lock(home);
      ASSERT_TRUE(lock) << lock.error();
      ASSERT_EQ(testing::outcome(recover_pending(home)), "ok") << "step " << n;
    }
    const Snapshot recovered = snapshot(b);
    if (recovered == old_state) {
      ++old_seen;
    } else {
      ++new_seen;
      EXPECT_EQ(recovered, new_state) << "step " << n;
    }
    // The next write completes from either state.
    auto next = write_config_pair(home, relay, kToken, "2");
    ASSERT_TRUE(next) << "step " << n << ": " << next.error();
    EXPECT_EQ(snapshot(b).config, new_state.config) << "step " << n;
  }
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

// Codex, honouring the writer locks, appends `line` to every thread whose lock is free right
// now, and writes down which ones in `record`.
void append_where_free(const fs::path& home, const std::vector<std::string>& ids, const std::vector<fs::path>& paths,
                       const std::string& line, const fs::path& record) {
  std::ofstream out(record, std::ios::app);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const fs::path lock = home / thread_provider::kWriterLockFolder / (ids[i] + ".lock");
    fs::create_directories(lock.parent_path());
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      testing::append_line(paths[i], line);
      out << i << "\n";
    }
    ::close(fd);
  }
}

// Room for two batches of writer locks and no more: a macOS app's descriptors, nearly used up.
void limit_descriptors() {
  const rlim_t open = descriptor_limit::open_count().value_or(0);
  const rlimit limits{open + 82, open + 82};
  if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) ::_exit(3);
}

// A relay write whose migration takes two batches of writer locks, killed at each step, or
// failing in its later batch because Codex loaded a thread meanwhile, while Codex appends to
// every thread whose lock is free at that moment (those of a committed batch included).
// Recovery, twice, ends on exactly one side: config.toml names the provider of every row and
// header, and every appended line is kept.
TEST(ConfigCrash, ATwoBatchRelayWriteWithCodexAppendingEndsOnOneSide) {
  testing::TempDir root;
  const fs::path home = root / ".codex";
  const fs::path record = root / "appended";
  const std::string relay = testing::relay_template_text();
  const std::string line = "{\"type\":\"event_msg\",\"payload\":{\"type\":\"agent_message\"}}\n";
  testing::CodexHomeBuilder b(home);
  testing::HomeSpec spec;
  std::vector<std::string> ids;
  // Every fourth header grows (those files are rewritten first, so they land in the batch that
  // commits first); the others keep their length.
  for (int i = 0; i < 12; ++i) {
    ids.push_back("t-" + std::to_string(i));
    spec.threads.push_back({.id = ids.back(), .provider = "openai"});
    if (i % 4 != 0) spec.threads.back().shape = testing::HeaderShape::kTrailingSpaces;
    if (i % 4 != 0) spec.threads.back().trailing_spaces = 2;
  }
  std::vector<fs::path> paths;
  const auto fresh_home = [&] {
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::remove(record, ec);
    paths = testing::make_codex_home(home, spec);
    b.config(testing::config_variants::kOwn).login();
  };
  const auto in_child = [&](const std::function<int()>& body) {
    return testing::run_in_child([&] {
      limit_descriptors();
      ::_exit(body());
    });
  };

  fresh_home();
  const Snapshot old_state = snapshot(b);
  ASSERT_EQ(in_child([&] {
              StepCounter counter(0);
              const bool ok = write_config_pair(home, relay, kToken, "1").has_value();
              std::ofstream(record) << counter.steps() << " " << counter.commits() << " " << counter.first_commit();
              return ok ? 0 : 1;
            }),
            0);
  int total = 0, commits = 0, first_commit = 0;
  std::ifstream(record) >> total >> commits >> first_commit;
  ASSERT_EQ(commits, 2) << "the migration should take two batches";
  const Snapshot new_state = snapshot(b);
  // Each side's config.toml names the provider of every row (and header) of that side.
  ASSERT_EQ(old_state.threads.index.find("'Oxtaven'"), std::string::npos);
  ASSERT_EQ(new_state.threads.index.find("'openai'"), std::string::npos);
  ASSERT_NE(new_state.config->find("model_provider = \"Oxtaven\""), std::string::npos);

  int failed = 0;
  for (bool killed : {true, false}) {
    // In the running program, the points from the first commit on: a later batch fails there.
    for (int n = killed ? 1 : first_commit; n <= total + 1; ++n) {
      const std::string where = std::string(killed ? "killed" : "failing") + " at step " + std::to_string(n);
      fresh_home();
      int loaded = -1;  // Codex's hold on the last thread's lock, which fails a later batch
      const int status = in_child([&] {
        StepCounter counter(n, [&] {
          append_where_free(home, ids, paths, line, record);
          if (killed) ::_exit(kCrashed);
          const fs::path lock = home / thread_provider::kWriterLockFolder / (ids.back() + ".lock");
          loaded = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
          if (::flock(loaded, LOCK_EX | LOCK_NB) != 0) ::close(loaded);
        });
        const bool written = write_config_pair(home, relay, kToken, "1").has_value();
        if (n == total + 1) append_where_free(home, ids, paths, line, record);
        return written ? kFinished : kFailed;
      });
      if (killed && n <= total) ASSERT_EQ(status, kCrashed) << where;
      else ASSERT_TRUE(status == kFinished || status == kFailed) << where << ": " << status;
      failed += status == kFailed;
      // Recovery twice: the second finds nothing left to do.
      ASSERT_EQ(in_child([&] {
                  for (int round = 0; round < 2; ++round) {
                    auto lock = operation_lock(home);
                    auto recovered = lock ? recover_pending(home) : Status(fail(lock.error()));
                    if (!recovered) {
                      std::fprintf(stderr, "recovery %d: %s\n", round, recovered.error().c_str());
                      return 1;
                    }
                  }
                  return 0;
                }),
                0)
          << where;
      Snapshot expected = b.read("config.toml") == old_state.config ? old_state : new_state;
      std::ifstream appended(record);
      for (std::size_t i; appended >> i;)
        expected.threads.files[fs::relative(paths[i], home).string()] += line;
      EXPECT_EQ(snapshot(b), expected) << where;
      EXPECT_FALSE(fs::exists(home / thread_provider::kJournalName)) << where;
    }
  }
  EXPECT_GT(failed, 0) << "Codex loading a thread never failed the relay write";
}

}  // namespace
}  // namespace oxtaven::real_codex_config
