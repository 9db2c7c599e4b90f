#include "locale_proxy/daemon/daemon_loop.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace oxtaven::locale_helper {
namespace {

using std::chrono::milliseconds;

class FakeClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void sleep(milliseconds d) override { now_ += d; }
  void advance(milliseconds d) { now_ += d; }

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

class DaemonLoopTest : public ::testing::Test {
 protected:
  void write(std::string_view bytes) { std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes; }
  // Runs passes until one runs or `limit` passes went by; the number of passes taken.
  int passes_until_run(int limit = 200) {
    for (int i = 1; i <= limit; ++i) {
      if (loop_.pass()) return i;
    }
    return -1;
  }

  testing::TempDir dir_;
  std::filesystem::path file_ = dir_ / "system-proxy-agent.json";
  std::vector<std::pair<std::string, bool>> syncs_;
  NetworkEvents events_;
  FakeClock clock_;
  DaemonLoop loop_{file_, [this](const std::string& h, bool e) { syncs_.emplace_back(h, e); }, events_, clock_};
};

TEST_F(DaemonLoopTest, FirstPassRunsAtOnceThenOnlyOnByteChanges) {
  write(R"({"enabled":true,"host":"gw.test"})");
  EXPECT_TRUE(loop_.pass());
  ASSERT_EQ(syncs_.size(), 1u);
  EXPECT_EQ(syncs_[0], (std::pair<std::string, bool>{"gw.test", true}));
  write(R"({"enabled":true,"host":"gw.test"})");  // same bytes
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(loop_.pass());
  write(R"({"enabled":false,"host":"gw.test"})");
  EXPECT_TRUE(loop_.pass());
  EXPECT_EQ(syncs_.back(), (std::pair<std::string, bool>{"gw.test", false}));
}

TEST_F(DaemonLoopTest, MissingFileDoesNothingUntilItComesBack) {
  EXPECT_TRUE(loop_.pass());  // the first pass runs, with nothing to do
  EXPECT_TRUE(syncs_.empty());
  write(R"({"host":"gw.test"})");
  EXPECT_TRUE(loop_.pass());
  std::filesystem::remove(file_);
  EXPECT_TRUE(loop_.pass());  // a change, but no content: no sync
  EXPECT_FALSE(loop_.pass());
  write(R"({"host":"gw.test"})");
  EXPECT_TRUE(loop_.pass());
  EXPECT_EQ(syncs_.size(), 2u);
}

TEST_F(DaemonLoopTest, WhatTheFileMustHold) {
  struct Case {
    std::string_view bytes;
    std::optional<bool> enabled;  // nothing: no sync
  };
  const Case cases[] = {
      {R"({"enabled":"no","host":"gw.test"})", true}, {R"({"enabled":0,"host":"gw.test"})", true},
      {R"({"enabled":null,"host":"gw.test"})", true}, {R"({"enabled":false,"host":"gw.test"})", false},
      {R"({"host":7})", std::nullopt},                {R"({"host":"gw_test"})", std::nullopt},
      {R"({"host":""})", std::nullopt},               {R"(["gw.test"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    syncs_.clear();
    write(c.bytes);
    EXPECT_TRUE(loop_.pass()) << c.bytes;
    if (c.enabled) {
      ASSERT_EQ(syncs_.size(), 1u) << c.bytes;
      EXPECT_EQ(syncs_[0].second, *c.enabled) << c.bytes;
    } else {
      EXPECT_TRUE(syncs_.empty()) << c.bytes;
    }
  }
}

TEST_F(DaemonLoopTest, NetworkBurstRunsOnceAfterItSettles) {
  write(R"({"host":"gw.test"})");
  ASSERT_TRUE(loop_.pass());
  for (int i = 0; i < 10; ++i) {
    events_.post();
    clock_.advance(milliseconds(40));
  }
  // 500 ms passes: the burst is seen at the next pass and acted on once a second has passed.
  EXPECT_EQ(passes_until_run(), 3);
  EXPECT_EQ(syncs_.size(), 2u);
  EXPECT_EQ(passes_until_run(), 60);  // then nothing until the 30-second run
}

TEST_F(DaemonLoopTest, ContinuingNotificationsNeverDeferBeyondThePeriod) {
  write(R"({"host":"gw.test"})");
  ASSERT_TRUE(loop_.pass());
  int passes = 0;
  for (;;) {
    events_.post();
    ++passes;
    if (loop_.pass()) break;
  }
  EXPECT_EQ(passes, 60);
}

}  // namespace
}  // namespace oxtaven::locale_helper
