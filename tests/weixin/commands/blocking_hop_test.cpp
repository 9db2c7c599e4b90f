// A blocking job that is still running, or is just handing its result over, while its runtime
// shuts down: the runtime waits for it, and nothing touches the runtime after it is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "weixin/commands/blocking_hop.h"

namespace oxtaven::commands::weixin {
namespace {

using namespace std::chrono_literals;

boost::asio::awaitable<void> await_job(std::shared_ptr<std::atomic<bool>> release,
                                       std::shared_ptr<std::atomic<int>> resumed) {
  auto job = [release] {
    while (!release->load()) std::this_thread::sleep_for(1ms);
    return 7;
  };
  auto running = run_blocking(std::move(job));
  int value = co_await std::move(running);
  resumed->fetch_add(value);
}

// The job ends only after the runtime has stopped: the context's end waits for it, and its answer
// goes to the stopped context and is dropped there.
TEST(BlockingHop, ARuntimeEndingWaitsForItsJobs) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto resumed = std::make_shared<std::atomic<int>>(0);
  std::thread releaser;
  {
    boost::asio::io_context io;
    boost::asio::co_spawn(boost::asio::make_strand(io), await_job(release, resumed), boost::asio::detached);
    io.run_for(5ms);
    io.stop();
    releaser = std::thread([release] {
      std::this_thread::sleep_for(20ms);
      release->store(true);
    });
  }
  // The context's end came after the job's, so the job is done and nothing is left to run.
  EXPECT_TRUE(release->load());
  EXPECT_EQ(resumed->load(), 0);
  releaser.join();
}

// Jobs that end the moment the runtime finishes and goes: the awaiting side completes the run,
// and the context is destroyed right away, while the job's thread may still be in its hand-over.
TEST(BlockingHop, JobsEndingAsTheRuntimeGoes) {
  for (int round = 0; round < 50; ++round) {
    auto release = std::make_shared<std::atomic<bool>>(true);
    auto resumed = std::make_shared<std::atomic<int>>(0);
    {
      boost::asio::io_context io;
      for (int i = 0; i < 4; ++i) boost::asio::co_spawn(io, await_job(release, resumed), boost::asio::detached);
      io.run();
    }
    ASSERT_EQ(resumed->load(), 28) << "round " << round;
  }
}

}  // namespace
}  // namespace oxtaven::commands::weixin
