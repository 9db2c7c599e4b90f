// Any number of commands at once: slow bodies never keep another command waiting, and the
// blocking pool gives its threads back once they fall idle.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "app/blocking_pool.h"
#include "dispatcher_harness.h"

namespace oxtaven::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::DispatcherHarness;

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(25ms);
  return done();
}

TEST(CommandConcurrency, DetectionAnswersWhileTwentyBodiesHang) {
  constexpr int kHanging = 20;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> entered{0};
  CommandBodies b;
  b.check_codex_update = [&, released] {
    ++entered;
    released.wait();
    return json("checked");
  };
  b.detect_codex_installation = [] { return json{{"installed", false}}; };
  DispatcherHarness h(std::move(b));

  std::vector<std::shared_ptr<DispatcherHarness::Pending>> hanging;
  for (int i = 0; i < kHanging; ++i) hanging.push_back(h.start("check_codex_update"));
  ASSERT_TRUE(eventually([&] { return entered.load() == kHanging; })) << entered.load() << " bodies started";

  auto detected = h.call("detect_codex_installation");
  EXPECT_TRUE(detected.ok) << detected;
  EXPECT_EQ(detected.text, R"({"installed":false})");
  // One thread for each job in flight, no more.
  EXPECT_LE(h.runtime().pool().threads(), static_cast<std::size_t>(kHanging + 1));

  release.set_value();
  for (auto& p : hanging) {
    auto outcome = DispatcherHarness::wait(p);
    EXPECT_TRUE(outcome.ok) << outcome;
    EXPECT_EQ(outcome.answers, 1);
  }
  // Idle threads are given back.
  EXPECT_TRUE(eventually([&] { return h.runtime().pool().threads() == 0; })) << h.runtime().pool().threads();
}

TEST(BlockingPool, RunsEveryPostedJobBeforeItEnds) {
  std::atomic<int> ran{0};
  {
    BlockingPool pool({.idle_keep = 10s});
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(pool.post([&] {
        std::this_thread::sleep_for(50ms);
        ++ran;
      }));
    }
  }
  EXPECT_EQ(ran.load(), 5);
}

}  // namespace
}  // namespace oxtaven::app
