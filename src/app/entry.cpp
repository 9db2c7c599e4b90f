#include "app/entry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/command_wiring.h"
#include "app/dispatcher.h"
#include "app/mode.h"
#include "app/runtime.h"
#include "app/shell_app_handle.h"
#include "app/startup_context.h"
#include "account/transaction/relay_home_config.h"
#include "app/task_lifecycle.h"
#include "platform/window_glass.h"
#include "relay_control/background_service.h"
#include "relay_control/sync_agent.h"
#include "shell/shell.h"
#include "base/process.h"
#include "weixin/worker_entry.h"

namespace oxtaven::app {
namespace {

constexpr const char* kMainWindow = "main";

void place_traffic_lights(shell::Shell& shell, std::string_view label) {
  window_glass::traffic_lights::place(shell.native_window(label));
}

// Records which native effects the main window has; always succeeds.
void setup_hook(shell::Shell& shell, ShellState& state) {
  void* window = shell.native_window(kMainWindow);
  if (window == nullptr) {
    state.glass = {.native_window = false, .native_sidebar = false};
    return;
  }
  window_glass::traffic_lights::place(window);
  state.glass = {.native_window = true, .native_sidebar = window_glass::sidebar::install(window)};
}

bool on_window_event(shell::Shell& shell, std::string_view label, shell::WindowEvent event) {
  switch (event) {
    case shell::WindowEvent::Resized:
    case shell::WindowEvent::Focused:
      place_traffic_lights(shell, label);
      return false;
    case shell::WindowEvent::CloseRequested:
      // Closing hides; the program keeps running until an exit is let through.
      shell.hide(label);
      return true;
  }
  return false;
}

void on_second_launch(shell::Shell& shell) {
  shell.show(kMainWindow);
  shell.unminimize(kMainWindow);
  shell.focus(kMainWindow);
}

[[noreturn]] void end_process(int status) {
  // Detached command tasks may still run; nothing waits for them.
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void run_window(int argc, char** argv) {
  if (!macos_background_service::refresh_existing())
    std::fputs("ChatGPT background registration could not be refreshed\n", stderr);

  shell::Builder builder;
  auto instance = shell::SingleInstance::acquire_first(shell::SingleInstance::default_folders());
  if (!instance) {
    // Without it a second window could run beside the first: refuse rather than risk that.
    std::fprintf(stderr, "single instance unavailable: %s\n", instance.error().c_str());
    end_process(1);
  } else if (instance->role() == shell::SingleInstance::Role::Secondary) {
    end_process(0);
  } else if (instance->role() == shell::SingleInstance::Role::Unanswered) {
    std::fputs("Oxtaven is already running but did not answer\n", stderr);
    end_process(1);
  } else {
    builder.single_instance(std::move(*instance), &on_second_launch);
  }
  builder.process(shell::ProcessPlugin::capture(argc, argv));
  builder.updater();

  // These live until the process ends.
  static ShellState state;
  static ShellAppHandle app;
  static Runtime runtime;
  static Dispatcher dispatcher(runtime, app, wired_command_bodies(), state);
  builder.setup([](shell::Shell& shell) { setup_hook(shell, state); })
      .commands([](shell::CommandRequest& request) {
        CommandCall call{request.name, std::move(request.args), request.window_label, request.respond};
        return dispatcher.dispatch(call);
      })
      .window_events(&on_window_event)
      .exit_test([] { return task_lifecycle::exit_refused(); });

  auto config = build_context_on_startup_thread();
  if (!config) {
    if (config.error().thread_not_created) {
      std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", config.error().text.c_str());
    } else {
      std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                   config.error().text.c_str());
    }
    end_process(101);
  }

  auto shell = std::move(builder).build(*config);
  if (!shell) {
    std::fprintf(stderr, "failed to run Oxtaven: %s\n", shell.error().c_str());
    end_process(101);
  }
  app.attach(shell->get());
  end_process((*shell)->run());
}

}  // namespace

int run(int argc, char** argv) {
  // A write to a closed pipe or connection (standard error included) must fail with an error,
  // never end the program; children get the default action back when they start.
  std::signal(SIGPIPE, SIG_IGN);
  real_codex_config::RelayHomeConfig worker_home_config;
  switch (choose_mode(argc, argv)) {
    case Mode::WeixinWorker:
      // Codex runs the model's commands in sessions of their own; what it orphans comes back
      // here, within reach of a stop. What the model left running in a session of its own (a
      // dev server, a daemon, tmux) belongs to WeChat's run, not to one Codex: a failed message,
      // a replaced app-server and every stop of the `exec` fallback leave it, and the worker's own
      // stop ends it.
      (void)process::keep_orphans_of_children(process::AdoptedAtChildStop::KeptInOwnSessions);
      // The worker reports through its own files; its error is dropped here.
      return connect::worker::run(worker_home_config) ? 0 : 1;
    case Mode::ProxySync:
      (void)process::keep_orphans_of_children();
      if (auto synced = system_locale_proxy::run_agent(); !synced)
        std::fprintf(stderr, "ChatGPT system proxy sync failed: %s\n", synced.error().c_str());
      return 0;
    case Mode::Window:
      // The window keeps no orphans: WebKitGTK and GLib start and reap helpers of their own,
      // which a subreaper would also be handed. Nothing it runs needs it: its tools and its worker
      // are children whose stops end their groups and every descendant seen while they ran, and
      // the model's commands run under the worker, which keeps its orphans.
      run_window(argc, argv);
  }
  return 0;
}

}  // namespace oxtaven::app
