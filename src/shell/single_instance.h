#pragma once
// One window process per user: a lock and a Unix socket in a private runtime folder.
//
// The first window-mode launch takes the lock (flock on `instance.lock`) and listens on
// `instance.sock`. A later launch finds the lock taken, connects, asks the running one to show
// its window, and ends. No D-Bus session is needed.
//
// The folder is $XDG_RUNTIME_DIR/oxtaven when XDG_RUNTIME_DIR is an absolute path and that folder
// can be had; otherwise (no runtime folder, or an unsafe one) a folder of our own under the user's
// cache folder, <cache>/<application identifier>/instance. It must be a directory (not a link)
// owned by this user with no access for anyone else; it is created that way when missing. Peers
// on the socket are accepted only when they run as this user. When no folder can be had there is
// no single instance, and the caller must not open a window.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "base/error.h"

namespace oxtaven::shell {

class SingleInstance {
 public:
  enum class Role {
    Primary,    // this process is the window; serve() later launches
    Secondary,  // a running window was told to show itself; this process should end
    Unanswered  // a window holds the lock but did not answer in time; this process should end
  };

  // The folders to try, in order: the runtime one (when XDG_RUNTIME_DIR is absolute), then the
  // one under the cache folder ($XDG_CACHE_HOME when absolute, else $HOME/.cache), when known;
  // the folders above that last one are created when missing.
  static std::vector<std::filesystem::path> default_folders();

  // Takes the lock or hands over to the running window. `wait` bounds how long a later launch
  // waits for the running one to answer. Errors: the folder is not private or cannot be made,
  // or the lock or socket cannot be set up.
  static Result<SingleInstance> acquire(const std::filesystem::path& folder,
                                        std::chrono::milliseconds wait = std::chrono::seconds(5));
  // acquire() on each folder in turn until one succeeds; the error names every folder's failure.
  static Result<SingleInstance> acquire_first(const std::vector<std::filesystem::path>& folders,
                                              std::chrono::milliseconds wait = std::chrono::seconds(5));

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  ~SingleInstance();

  Role role() const;

  // Primary only: from now on, each later launch runs `on_launch` on the GLib main context's
  // thread (the main thread) once the main loop runs.
  void serve(std::function<void()> on_launch);

 private:
  struct State;
  explicit SingleInstance(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace oxtaven::shell
