// A relay write killed at any durable step leaves a Codex home that the next configuration write,
// in another process, brings back to exactly the old or exactly the new pair of files, auth
// cache and thread history.
#include <gtest/gtest.h>

#include "account/auth_cache.h"
#include "account/crash_steps.h"
#include "account/thread_fixture.h"
#include "account/thread_test_hooks.h"
#include "account/transaction/config_transaction.h"
#include "account/transaction/relay_write.h"
#include "base/files.h"
#include "support/codex_home_builder.h"
#include "support/result_text.h"
#include "support/temp_dir.h"

namespace oxtaven::real_codex_config {
namespace {

using thread_provider::crash_steps::kCrashed;
using thread_provider::crash_steps::StepCounter;
constexpr int kFinished = 78;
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

}  // namespace
}  // namespace oxtaven::real_codex_config
