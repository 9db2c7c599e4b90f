#include "base/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace oxtaven {
namespace {

TEST(PoisonableMutex, ExceptionOrExplicitPoisonBreaksForGood) {
  Poisonable<int> value(0);
  EXPECT_TRUE(value.with([](int& v) { v = 1; }));
  EXPECT_THROW(value.with([](int&) -> int { throw std::runtime_error("holder failed"); }), std::runtime_error);
  EXPECT_TRUE(value.is_poisoned());
  EXPECT_FALSE(value.with([](int& v) { return v; }));

  PoisonableMutex m;
  {
    auto g = m.lock();
    ASSERT_TRUE(g);
    g->poison();
  }
  EXPECT_FALSE(m.lock());
  EXPECT_FALSE(m.lock()) << "stays broken";
}

TEST(PoisonableMutex, ExcludesConcurrentHolders) {
  Poisonable<long> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) (void)counter.with([](long& v) { ++v; });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(*counter.with([](long& v) { return v; }), 80000);
}

}  // namespace
}  // namespace oxtaven
