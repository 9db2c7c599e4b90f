#pragma once
// The application configuration, built on a start-up thread of its own with an 8 MiB stack.
#include "app_config/app_config.h"
#include "base/error.h"

namespace oxtaven::app {

struct StartupFailure {
  bool thread_not_created = false;
  std::string text;
};

// Starts the thread "gen-app-context", runs the configuration builder on it and waits for it.
// A builder that fails or throws gives its text; a thread that cannot be created says so.
std::expected<app_config::AppConfig, StartupFailure> build_context_on_startup_thread();

}  // namespace oxtaven::app
