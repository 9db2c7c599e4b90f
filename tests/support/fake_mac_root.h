#pragma once
// A throw-away stand-in for the machine's folders: the system applications folder becomes
// <root>/Applications and HOME points at <root>/Users/tester, so tests never touch the real
// /Applications or home folder. Every process still running from under the root when it goes is
// ended first, whatever the test did to its bundle, and also when the test failed. Header-only: it
// uses the app locations seam of the chatgpt module.
#include <filesystem>
#include <optional>

#include "chatgpt/app_locations.h"
#include "support/process_sweep.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace oxtaven::testing {

class FakeMacRoot {
 public:
  FakeMacRoot() : system_root_(dir_.path()) {
    std::filesystem::create_directories(system_applications());
    std::filesystem::create_directories(home_applications());
    home_env_.emplace("HOME", home().string());
  }

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path system_applications() const { return dir_ / "Applications"; }
  std::filesystem::path home() const { return dir_ / "Users" / "tester"; }
  std::filesystem::path home_applications() const { return home() / "Applications"; }

  // Removes HOME from the environment for the rest of this object's life.
  void unset_home() {
    home_env_.reset();
    home_env_.emplace("HOME", std::nullopt);
  }

 private:
  struct EndsItsProcesses {
    const std::filesystem::path& root;
    ~EndsItsProcesses() { end_processes_under(root); }
  };

  TempDir dir_;
  EndsItsProcesses ends_{dir_.path()};
  codex_update::ScopedSystemRoot system_root_;
  std::optional<ScopedEnv> home_env_;
};

}  // namespace oxtaven::testing
