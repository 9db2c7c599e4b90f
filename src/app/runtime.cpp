#include "app/runtime.h"

namespace oxtaven::app {

Runtime::Runtime(Sizes sizes)
    : io_(static_cast<int>(sizes.io_threads)), work_(io_.get_executor()), pool_(sizes.pool_threads) {
  for (std::size_t i = 0; i < sizes.io_threads; ++i) io_threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : io_threads_) t.join();
  pool_.stop();
  pool_.join();
}

}  // namespace oxtaven::app
