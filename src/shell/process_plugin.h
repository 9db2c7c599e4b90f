#pragma once
// The process plug-in: the page's exit and restart, each only when the exit test lets it through.
#include <string>
#include <vector>

#include "base/error.h"

namespace oxtaven::shell {

class ProcessPlugin {
 public:
  // Records the running executable and the arguments the process was started with, so a restart
  // runs the executable now installed at the same path (after a self-update, the new one).
  static ProcessPlugin capture(int argc, const char* const* argv);

  // Replaces this process with a fresh start of the program; returns only the failure's text.
  // Every descriptor of ours is close-on-exec, so the single-instance lock is free for the new
  // image.
  std::unexpected<std::string> restart() const;

  // The running executable's path.
  const std::string& executable() const { return executable_; }

 private:
  std::string executable_;
  std::vector<std::string> argv_;
};

}  // namespace oxtaven::shell
