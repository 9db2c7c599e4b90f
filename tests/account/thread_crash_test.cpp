// A process killed at any step of the migration or of its roll back leaves a state from which
// the next roll back, in another process, restores every row, offset and byte.
#include <gtest/gtest.h>

#include "account/crash_steps.h"
#include "account/thread_fixture.h"
#include "account/thread_migration.h"
#include "account/thread_test_hooks.h"
#include "base/files.h"
#include "support/temp_dir.h"

namespace oxtaven::thread_provider {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using crash_steps::kCrashed;
using crash_steps::StepCounter;

// The home without a history database differs only in the offset steps, which the round trips
// of the migration tests cover; crashing at every step of both would double the run time.
struct Scenario {
  const char* name;
  bool history;
};
constexpr Scenario kScenarios[] = {{"with thread history", true}};

std::string outcome(const Status& s) { return s ? "ok" : s.error(); }

TEST(ThreadCrash, EveryStepOfTheMigration) {
  for (const auto& scenario : kScenarios) {
    int total = 0;
    {
      TempDir home;
      testing::make_codex_home(home.path(), testing::mixed_home(scenario.history));
      StepCounter counter(0);
      ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok");
      total = counter.steps();
    }
    std::fprintf(stderr, "%s: %d steps\n", scenario.name, total);
    ASSERT_GT(total, 15) << scenario.name;
    // Step total + 1 is a crash after migrate returned, before the caller committed.
    for (int n = 1; n <= total + 1; ++n) {
      TempDir home;
      testing::make_codex_home(home.path(), testing::mixed_home(scenario.history));
      auto before = testing::capture(home.path());
      int status = testing::run_in_child([&] {
        StepCounter counter(n);
        migrate(home.path(), "openai", "Oxtaven", "s");
        ::_exit(kCrashed);
      });
      ASSERT_EQ(status, kCrashed) << scenario.name << " step " << n;
      ASSERT_EQ(outcome(finish(home.path(), false)), "ok") << scenario.name << " step " << n;
      EXPECT_EQ(testing::capture(home.path()), before) << scenario.name << " step " << n;
      EXPECT_FALSE(fs::exists(home / kJournalName)) << scenario.name << " step " << n;
    }
  }
}

TEST(ThreadCrash, EveryStepOfTheRollBack) {
  for (const auto& scenario : kScenarios) {
    int total = 0;
    {
      TempDir home;
      testing::make_codex_home(home.path(), testing::mixed_home(scenario.history));
      ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok");
      StepCounter counter(0);
      ASSERT_EQ(outcome(finish(home.path(), false)), "ok");
      total = counter.steps();
    }
    std::fprintf(stderr, "%s: %d steps\n", scenario.name, total);
    ASSERT_GT(total, 5) << scenario.name;
    for (int n = 1; n <= total; ++n) {
      TempDir home;
      testing::make_codex_home(home.path(), testing::mixed_home(scenario.history));
      auto before = testing::capture(home.path());
      ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok");
      int status = testing::run_in_child([&] {
        StepCounter counter(n);
        finish(home.path(), false);
        ::_exit(0);
      });
      ASSERT_EQ(status, kCrashed) << scenario.name << " step " << n;
      ASSERT_EQ(outcome(finish(home.path(), false)), "ok") << scenario.name << " step " << n;
      EXPECT_EQ(testing::capture(home.path()), before) << scenario.name << " step " << n;
    }
  }
}

// A writer that ignores every lock appends a line to each rollout file at one step of the
// migration, in the running process or after it was killed there. The roll back completes and
// keeps every line, behind the original header of a file the migration had already rewritten.
TEST(ThreadCrash, AWriterAppendingAtEachStepLosesNoLine) {
  const std::string line = "{\"type\":\"event_msg\",\"late\":true}\n";
  int total = 0;
  {
    TempDir home;
    testing::make_codex_home(home.path(), testing::mixed_home());
    StepCounter counter(0);
    ASSERT_EQ(outcome(migrate(home.path(), "openai", "Oxtaven", "s")), "ok");
    total = counter.steps();
  }
  for (bool crash : {false, true}) {
    for (int n = 1; n <= total + 1; ++n) {
      TempDir home;
      auto paths = testing::make_codex_home(home.path(), testing::mixed_home());
      auto before = testing::capture(home.path());
      const auto append_everywhere = [&] {
        for (const auto& p : paths)
          if (fs::exists(p)) testing::append_line(p, line);
      };
      if (crash) {
        int status = testing::run_in_child([&] {
          StepCounter counter(n);
          migrate(home.path(), "openai", "Oxtaven", "s");
          ::_exit(kCrashed);
        });
        ASSERT_EQ(status, kCrashed) << "step " << n;
        append_everywhere();
      } else {
        int steps = 0;
        auto previous_fs = fs_ops::set_fault_hook([&](std::string_view step, const fs::path&) {
          if (step == "rename" && ++steps == n) append_everywhere();
          return 0;
        });
        auto previous = test_hooks::set_step_hook([&](std::string_view) {
          if (++steps == n) append_everywhere();
        });
        (void)migrate(home.path(), "openai", "Oxtaven", "s");
        fs_ops::set_fault_hook(previous_fs);
        test_hooks::set_step_hook(previous);
        if (n == total + 1) append_everywhere();
      }
      const std::string where = std::string(crash ? "killed" : "running") + " at step " + std::to_string(n);
      EXPECT_EQ(outcome(finish(home.path(), false)), "ok") << where;
      EXPECT_FALSE(fs::exists(home / kJournalName)) << where;
      for (auto& [name, bytes] : before.files) bytes += line;
      EXPECT_EQ(testing::capture(home.path()), before) << where;
    }
  }
}

}  // namespace
}  // namespace oxtaven::thread_provider
