#pragma once
// The shared async runtime: one io_context run by a few threads, where command tasks run as
// coroutines, and one thread pool for blocking work. Command tasks are detached; nothing waits
// for them.
#include <cstddef>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace oxtaven::app {

class Runtime {
 public:
  struct Sizes {
    std::size_t io_threads = 2;
    std::size_t pool_threads = 8;
  };

  Runtime() : Runtime(Sizes{}) {}
  explicit Runtime(Sizes sizes);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Stops both and joins their threads; a blocking job still running is waited for.
  ~Runtime();

  boost::asio::io_context& io() { return io_; }
  boost::asio::thread_pool& pool() { return pool_; }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::thread_pool pool_;
  std::vector<std::thread> io_threads_;
};

}  // namespace oxtaven::app
