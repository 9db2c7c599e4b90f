#pragma once
// The macOS command-line tools this program runs, each by absolute path.
//
// path() gives the macOS path. In test builds a tool can be pointed at a stand-in script: by a
// ScopedOverride inside a test, or, for a copy of this program started by a test, through the
// environment variable OXTAVEN_TEST_TOOLS ("name=/path;name=/path"), read once at first use.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace oxtaven::tools {

enum class Tool {
  Codesign,      // /usr/bin/codesign
  Curl,          // /usr/bin/curl
  Defaults,      // /usr/bin/defaults
  Ditto,         // /usr/bin/ditto
  Hdiutil,       // /usr/bin/hdiutil
  Id,            // /usr/bin/id
  Kill,          // /bin/kill
  Launchctl,     // /bin/launchctl
  Lipo,          // /usr/bin/lipo
  Networksetup,  // /usr/sbin/networksetup
  Open,          // /usr/bin/open
  Pgrep,         // /usr/bin/pgrep
  PlistBuddy,    // /usr/libexec/PlistBuddy
  Ps,            // /bin/ps
  Scutil,        // /usr/sbin/scutil
  Spctl,         // /usr/sbin/spctl
  SwVers,        // /usr/bin/sw_vers
  Tar,           // /usr/bin/tar
};

// The path to run the tool from.
std::filesystem::path path(Tool tool);
// The tool's macOS path.
std::string_view default_path(Tool tool);
// How long one run of the tool may take before it is stopped: a hung tool must never hold its
// caller (and, through it, a lock or a loop) for good. Generous for the tools that copy or check a
// whole app bundle, short for the ones that only answer a question. In test builds
// OXTAVEN_TEST_TIMINGS may set it per tool ("tool_deadline_<name>", e.g. tool_deadline_scutil).
std::chrono::milliseconds deadline(Tool tool);
// The file name of the macOS path ("curl", "PlistBuddy"), which names the tool in
// OXTAVEN_TEST_TOOLS.
std::string_view name(Tool tool);

#ifdef OXTAVEN_TEST_HOOKS
inline constexpr const char* kTestToolsVariable = "OXTAVEN_TEST_TOOLS";

// Points one tool at another program for the lifetime of this object, then restores whatever
// was in force before. Safe against concurrent path() calls.
class ScopedOverride {
 public:
  ScopedOverride(Tool tool, std::filesystem::path program);
  ~ScopedOverride();
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  Tool tool_;
  std::optional<std::filesystem::path> previous_;
};

// The overrides in force, in the form of OXTAVEN_TEST_TOOLS, for a copy of this program.
std::string overrides_text();

// Reads the form of OXTAVEN_TEST_TOOLS. Empty items are skipped. Errors: an item without "=",
// an unknown tool name, or a path that is not absolute.
Result<std::vector<std::pair<Tool, std::filesystem::path>>> parse_overrides(std::string_view text);
#endif

}  // namespace oxtaven::tools
