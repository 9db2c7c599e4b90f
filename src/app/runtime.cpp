#include "app/runtime.h"

namespace oxtaven::app {

Runtime::Runtime(Sizes sizes) : io_(static_cast<int>(sizes.io_threads)), work_(io_.get_executor()), pool_(sizes.pool) {
  for (std::size_t i = 0; i < sizes.io_threads; ++i) io_threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : io_threads_) t.join();
  // pool_ goes next (members end in reverse order): it runs its jobs to their end. Their
  // answers are posted to the stopped io_context and dropped there, which answers each call
  // with its task's cancelled text.
}

}  // namespace oxtaven::app
