#pragma once
// The shared async runtime: one io_context run by a few threads, where command tasks run as
// coroutines, and the pool for blocking work (a thread for every job in flight). Command tasks
// are detached; nothing waits for them.
#include <cstddef>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "app/blocking_pool.h"

namespace oxtaven::app {

class Runtime {
 public:
  struct Sizes {
    std::size_t io_threads = 2;
    BlockingPoolTimings pool{};
  };

  Runtime() : Runtime(Sizes{}) {}
  explicit Runtime(Sizes sizes);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops the io_context and joins its threads, then waits for every blocking job still running.
  ~Runtime();

  boost::asio::io_context& io() { return io_; }
  BlockingPool& pool() { return pool_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  BlockingPool pool_;
  std::vector<std::thread> io_threads_;
};

}  // namespace oxtaven::app
