// The locale injection's discovery loop and its one evaluation.
#include "chatgpt/localization/locale_injection.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "base/path_inside.h"
#include "chatgpt/localization/devtools_client.h"
#include "platform/listening_sockets.h"
#include "platform/process_list.h"

namespace oxtaven::codex_locale {

namespace fs = std::filesystem;

namespace {

enum class Listener { None, App, Foreign };

// Who holds the port: nobody yet, only processes of the app, or anyone else (also when that
// cannot be told).
Listener listener_of(const fs::path& bundle, std::uint16_t port) {
  std::error_code ec;
  fs::path canonical = fs::canonical(bundle, ec);
  if (ec) return Listener::Foreign;
  auto sockets = platform::tcp_listeners(port);
  if (!sockets) return Listener::Foreign;
  if (sockets->empty()) return Listener::None;
  for (const auto& socket : *sockets) {
    if (socket.owners.empty()) return Listener::Foreign;
    for (pid_t pid : socket.owners) {
      auto exe = platform::user_process_executable(pid);
      if (!exe || !path_lies_inside(fs::path(*exe), canonical)) return Listener::Foreign;
    }
  }
  return Listener::App;
}

void report(std::string_view outcome) {
  std::string line = "ChatGPT official language task: " + std::string(outcome) + "\n";
  // One write, so lines of concurrent injections never interleave.
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

enum class Attempt { Opened, Retry, GiveUp };

// The discovery deadline ends the search, not the attempt under way: a connection of an attempt
// keeps at least its own read limit, so an attempt that a busy machine slowed until the deadline
// passed still waits for an answer already on its way instead of timing out at once. Each
// connection stays bounded all the same, so a dribbling peer cannot hold the thread.
Clock::time_point step_deadline(Clock::time_point deadline, std::chrono::milliseconds read_limit) {
  return std::max(deadline, Clock::now() + read_limit);
}

// One discovery attempt; on success `socket` holds the page's open websocket.
Attempt discover(const fs::path& bundle, std::uint16_t port, const InjectionTimings& timings,
                 Clock::time_point deadline, std::unique_ptr<PageSocket>& socket) {
  switch (listener_of(bundle, port)) {
    case Listener::None: return Attempt::Retry;
    case Listener::Foreign: return Attempt::GiveUp;
    case Listener::App: break;
  }
  auto targets = fetch_target_list(port, timings.list_read, step_deadline(deadline, timings.list_read));
  if (!targets) return Attempt::Retry;
  auto chosen = choose_target(*targets);
  if (!chosen) return Attempt::Retry;
  auto endpoint = page_endpoint(*chosen, port);
  if (!endpoint) return Attempt::Retry;
  // The page's socket is a second connection: the port may have changed hands meanwhile.
  if (listener_of(bundle, port) != Listener::App) return Attempt::GiveUp;
  auto opened = PageSocket::open(*endpoint, timings.list_read, step_deadline(deadline, timings.list_read));
  if (!opened) return Attempt::Retry;
  socket = std::move(*opened);
  return Attempt::Opened;
}

}  // namespace

std::string_view outcome_of_reply(const nlohmann::json& reply) {
  if (!reply.is_object() || reply.contains("error")) return "deferred";
  auto result = reply.find("result");
  if (result == reply.end() || !result->is_object()) return "deferred";
  if (result->contains("exceptionDetails")) return "deferred";
  auto inner = result->find("result");
  if (inner == result->end() || !inner->is_object()) return "deferred";
  auto value = inner->find("value");
  if (value == inner->end() || !value->is_object()) return "deferred";
  auto status = value->find("status");
  return status != value->end() && status->is_string() && *status == "applied" ? "applied" : "deferred";
}

void apply_official_language_after_start(const fs::path& bundle, std::uint16_t port, InjectionTimings timings) {
  const auto deadline = Clock::now() + timings.discovery;
  std::unique_ptr<PageSocket> socket;
  for (;;) {
    if (Clock::now() >= deadline) return report("deferred");
    auto attempt = discover(bundle, port, timings, deadline, socket);
    if (attempt == Attempt::Opened) break;
    if (attempt == Attempt::GiveUp) return report("deferred");
    std::this_thread::sleep_for(timings.retry_pause);
  }
  auto reply = socket->call(evaluation_request(), timings.message_write, timings.message_read,
                            Clock::now() + timings.evaluation);
  report(reply ? outcome_of_reply(*reply) : "deferred");
  socket->close(timings.message_write);
}

}  // namespace oxtaven::codex_locale
