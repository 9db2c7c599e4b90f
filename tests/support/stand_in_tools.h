#pragma once
// The macOS tools as stand-ins: PlistBuddy (a helper built with libplist), lipo, codesign, spctl
// and sw_vers (scripts driven by a fixture bundle's sidecar folder), ps (a script printing pid and
// executable path from /proc as macOS `ps -axo pid=,comm=` does), hdiutil (a tar archive as the
// disk image), ditto (copies, and unpacks ZIP archives), defaults (logs writes), open (starts a
// bundle's executable in the background), networksetup (state in the file named by
// OXTAVEN_NETWORKSETUP_STATE), scutil (`--proxy` only) and launchctl (bootstrap starts a launch
// agent's program, bootout stops it; state in OXTAVEN_LAUNCHCTL_STATE). curl, kill and pgrep run for real.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/tools.h"
#include "support/scoped_env.h"

namespace oxtaven::testing {

// tests/fixtures/tools/<name>
std::filesystem::path stand_in_script(std::string_view name);
// The built PlistBuddy stand-in.
std::filesystem::path plistbuddy_stand_in();
// A program that ignores every signal but SIGKILL and waits forever; copy it to a path to have a
// process "run" from that path.
std::filesystem::path stubborn_process_program();

// Points every macOS-only tool of the table at its stand-in for the scope.
class StandInTools {
 public:
  StandInTools();
  StandInTools(const StandInTools&) = delete;
  StandInTools& operator=(const StandInTools&) = delete;
  // Points one more tool somewhere else for the rest of the scope.
  void replace(tools::Tool tool, const std::filesystem::path& program);

 private:
  std::vector<std::unique_ptr<tools::ScopedOverride>> overrides_;
};

// Every stand-in appends its command line to the file named by OXTAVEN_TOOL_LOG; this points that
// variable at `file` for the scope, so tests can assert which tools ran and with what.
class ToolLog {
 public:
  explicit ToolLog(std::filesystem::path file) : path_(std::move(file)), env_("OXTAVEN_TOOL_LOG", path_.string()) {}
  const std::filesystem::path& path() const { return path_; }
  // The lines written so far; empty when no tool ran.
  std::string text() const;
  // Forgets what was written so far.
  void clear() const;

 private:
  std::filesystem::path path_;
  ScopedEnv env_;
};

}  // namespace oxtaven::testing
