#pragma once
// The window shell: GTK 3 and WebKitGTK 4.1 showing the embedded web build in window "main",
// with the command bridge, native events and the single-instance and process plug-ins.
//
// Sequence: collect plug-ins and handlers in a Builder (no display needed), build() with the
// application configuration (opens the display, creates the window and its web view, runs the
// setup hook), then run() the main loop on the main thread until an exit is let through.
//
// GTK and WebKit are touched only on the main thread. emit() and post_main() may be called from
// any thread; answers to the page are always delivered on the main thread.
//
// The bridge answers only window "main" while it shows the program's own scheme; every
// navigation of a frame to another origin is refused, and http, https and mailto links open with
// the system's handler instead.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_config/app_config.h"
#include "base/error.h"
#include "shell/process_plugin.h"
#include "shell/single_instance.h"

namespace oxtaven::shell {

class Shell;
namespace updater {
class Updater;
}

// One named command from the page.
struct CommandRequest {
  std::string name;
  nlohmann::json args;  // null when the page sent none
  std::string window_label;
  // ok: the answer's JSON text; not ok: the error text. Exactly once, from any thread.
  std::function<void(bool ok, std::string text)> respond;
};

// Takes the request (true; it answers through respond) or declines it (false; the shell answers
// with its unknown-command error). The shell knows nothing of the commands themselves.
using CommandHandler = std::function<bool(CommandRequest&)>;

enum class WindowEvent { Resized, Focused, CloseRequested };

// Runs on the main thread for every event of every window. For CloseRequested, true prevents
// the default (the window stays open unless the handler hides it).
using WindowEventHandler = std::function<bool(Shell&, std::string_view label, WindowEvent event)>;

class Builder {
 public:
  // The single-instance plug-in; `on_second_launch` runs on the main thread for each later launch.
  Builder& single_instance(SingleInstance instance, std::function<void(Shell&)> on_second_launch);
  // The process plug-in (the page's exit and restart).
  Builder& process(ProcessPlugin plugin);
  // The updater plug-in, configured by build() from the configuration's updater settings and the
  // process plug-in's executable (the installed program it replaces).
  Builder& updater();
  Builder& setup(std::function<void(Shell&)> hook);
  Builder& commands(CommandHandler handler);
  Builder& window_events(WindowEventHandler handler);
  // The exit test: true refuses an exit request (the page's exit or restart, or Ctrl+Q).
  Builder& exit_test(std::function<bool()> refuse);

  // Opens the display, creates the window from `config.window` and loads the start page, then
  // runs the setup hook. Errors: the display cannot be opened.
  Result<std::unique_ptr<Shell>> build(const app_config::AppConfig& config) &&;

  // What was collected; the built shell keeps it.
  struct Parts {
    std::optional<SingleInstance> instance_;
    std::function<void(Shell&)> on_second_launch_;
    std::optional<ProcessPlugin> process_;
    std::function<void(Shell&)> setup_;
    CommandHandler commands_;
    WindowEventHandler window_events_;
    std::function<bool()> exit_test_;
    bool updater_wanted_ = false;
    std::shared_ptr<updater::Updater> updater_;
  };

 private:
  Parts parts_;
};

class Shell {
 public:
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the main loop until an exit request is let through; returns the exit status.
  int run();

  // Main thread. Each answers false when there is no window `label`.
  bool show(std::string_view label);
  bool hide(std::string_view label);
  bool unminimize(std::string_view label);
  bool focus(std::string_view label);
  // The GtkWindow* of window `label`, or null.
  void* native_window(std::string_view label);

  // Any thread. Sends an event with a JSON payload to the main window's page; a payload that is
  // not valid JSON text is dropped.
  void emit(std::string_view event, std::string payload_json);
  // Any thread. Runs `task` on the main thread; false when the main loop has ended.
  bool post_main(std::function<void()> task);

  struct Impl;

 private:
  friend class Builder;
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace oxtaven::shell
