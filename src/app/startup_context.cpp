#include "app/startup_context.h"

#include <pthread.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>

#include "base/os_error.h"

namespace oxtaven::app {
namespace {

constexpr std::size_t kStackBytes = 8 * 1024 * 1024;
// Linux keeps 15 bytes of a thread name.
constexpr const char* kThreadName = "gen-app-context";

struct Job {
  std::optional<Result<app_config::AppConfig>> result;
};

void* build(void* data) {
  auto* job = static_cast<Job*>(data);
  try {
#ifdef OXTAVEN_TEST_HOOKS
    if (std::getenv("OXTAVEN_TEST_FAIL_CONTEXT") != nullptr) throw std::runtime_error("test failure");
#endif
    job->result = app_config::build_embedded_config();
  } catch (const std::exception& e) {
    job->result = fail(e.what());
  } catch (...) {
    job->result = fail("unknown failure");
  }
  return nullptr;
}

}  // namespace

std::expected<app_config::AppConfig, StartupFailure> build_context_on_startup_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  Job job;
  pthread_t thread{};
  const int err = pthread_create(&thread, &attr, &build, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) return std::unexpected(StartupFailure{true, os_error_text(err)});
  pthread_setname_np(thread, kThreadName);
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    return std::unexpected(StartupFailure{false, job.result ? job.result->error() : "no result"});
  }
  return std::move(**job.result);
}

}  // namespace oxtaven::app
