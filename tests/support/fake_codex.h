#pragma once
// The stand-in Codex command-line tool (fake_codex.cpp) with its scenario and log in a fresh
// folder. The scenario and log reach the stand-in through the environment for the life of this
// value, so every child started meanwhile plays it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace oxtaven::testing {

class FakeCodex {
 public:
  explicit FakeCodex(const std::string& scenario)
      : scenario_env_("FAKE_CODEX_SCENARIO", (dir_ / "scenario").string()),
        log_env_("FAKE_CODEX_LOG", (dir_ / "log").string()) {
    std::ofstream(dir_ / "scenario") << scenario;
  }

  static std::filesystem::path executable() { return OXTAVEN_SUPPORT_FAKE_CODEX; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Everything the stand-in logged: "args ...", "cwd ...", "CODEX_HOME ...", "pid ...", then
  // "< line" for each line it read.
  std::string log() const {
    std::ifstream in(dir_ / "log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  TempDir dir_;
  ScopedEnv scenario_env_;
  ScopedEnv log_env_;
};

}  // namespace oxtaven::testing
