#include "locale_proxy/daemon/run_daemon.h"

#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "base/os_error.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/timings.h"
#include "locale_proxy/agent_settings.h"
#include "locale_proxy/daemon/daemon_loop.h"
#include "locale_proxy/daemon/sync_child.h"
#include "locale_proxy/helper_address.h"
#include "locale_proxy/helper_server.h"
#include "platform/network_changes.h"

namespace oxtaven::locale_helper {
namespace {

// A listener on the helper address, or nothing when it cannot be had.
process::OwnedFd bind_listener() {
  process::OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  int one = 1;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = macos_proxy_runtime::helper_address();
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return {};
  if (::listen(fd.get(), macos_proxy_runtime::kListenBacklog) != 0) return {};
  return fd;
}

template <class F>
void spawn_detached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
    std::_Exit(101);
  }
}

DaemonTimings daemon_timings() {
  DaemonTimings t;
  apply_timing_override("helper_pass", t.pass);
  apply_timing_override("helper_settle", t.settle);
  apply_timing_override("helper_period", t.period);
  return t;
}

// Someone else holds our port, so the PAC URLs the services name are not served by us: give the
// user's own settings back for the host the relay was switched on for, through the sync program
// like every other reconciliation of the daemon. Without a usable agent settings file the relay
// was never on here, and there is nothing to give back.
Status give_back_for_held_port(const std::filesystem::path& folder) {
  constexpr std::string_view kPortHeld = "中文网络助手端口不可用";
  auto file = system_locale_proxy::load_agent_file(folder);
  if (file && file->host) {
    if (auto program = sync_program()) {
      if (auto run = sync_in_child(*program, *file->host, false); run.outcome != SyncRun::Outcome::Succeeded)
        record_failed_sync(folder, run.text);
    }
  }
  return fail(std::string(kPortHeld));
}

// Why the daemon cannot go on, on the line after the standard one.
void say_why(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

constexpr std::string_view kCannotStartLine = "Oxtaven locale helper could not start\n";
constexpr std::string_view kEndsLine = "Oxtaven locale helper cannot reconcile any more\n";

// One reconciliation for the loop. A run that did not succeed is recorded; one whose program
// cannot even start any more ends the daemon, which can then keep nothing in step: its port goes
// quiet, so the window takes it for a silent helper and gives the user's settings back.
void reconcile_once(const std::filesystem::path& folder, const std::filesystem::path& program, const std::string& host,
                    bool enabled) {
  auto run = sync_in_child(program, host, enabled);
  if (run.outcome == SyncRun::Outcome::Succeeded) return;
  record_failed_sync(folder, run.text);
  if (run.outcome != SyncRun::Outcome::NotStarted) return;
  std::fputs(kEndsLine.data(), stderr);
  say_why(run.text);
  std::_Exit(1);
}

}  // namespace

Status run_daemon() {
  auto home = home_dir();
  if (!home) return fail(std::move(home.error()));
  const auto folder = app_identifier_dir(*home);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));

  auto listener = bind_listener();
  if (!listener) {
    if (macos_proxy_runtime::helper_ready()) return {};
    return give_back_for_held_port(folder);
  }
  // Before anything answers on the port: a daemon that could not reconcile must never pass for
  // a ready one.
  const auto program = sync_program();
  if (auto usable = check_sync_program(program); !usable) {
    record_failed_sync(folder, usable.error());
    return usable;
  }
  int listen_fd = listener.release();  // the server thread owns it for the life of the process
  spawn_detached([listen_fd, folder] { macos_proxy_runtime::serve(listen_fd, folder); });

  auto events = std::make_shared<NetworkEvents>();
  spawn_detached([events] { platform::watch_network_changes([events] { events->post(); }); });

  SystemClock clock;
  DaemonLoop loop(
      folder / system_locale_proxy::kAgentFileName,
      [&folder, &program](const std::string& host, bool enabled) { reconcile_once(folder, *program, host, enabled); },
      *events, clock,
      daemon_timings());
  loop.run();
}

namespace {

// SIGTERM and SIGINT stop the daemon as their default action would, once what it adopted has
// ended. The signals are blocked before any other thread starts, so only the waiting thread takes
// them; children start with an empty mask of their own.
void block_stop_signals(sigset_t& stops) {
  ::sigemptyset(&stops);
  ::sigaddset(&stops, SIGTERM);
  ::sigaddset(&stops, SIGINT);
  (void)::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}
void end_adopted_on_stop(const sigset_t& stops) {
  spawn_detached([stops] {
    int signal = 0;
    while (::sigwait(&stops, &signal) != 0) {
    }
    process::end_adopted();
    std::signal(signal, SIG_DFL);
    (void)::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    ::raise(signal);
  });
}

}  // namespace

int daemon_main() {
  // A peer that closes early must give a write error, never end the daemon.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stops;
  block_stop_signals(stops);
  // What a sync program leaves when its deadline ends it comes back here, within reach of the stop.
  (void)process::keep_orphans_of_children();
  end_adopted_on_stop(stops);
  if (auto r = run_daemon(); !r) {
    std::fputs(kCannotStartLine.data(), stderr);
    if (r.error().starts_with(kSyncCannotStart)) say_why(r.error());
    return 1;
  }
  return 0;
}

}  // namespace oxtaven::locale_helper
