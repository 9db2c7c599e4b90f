// Telling our own worker from whoever took a dead worker's port, and ending it without its port.
#include <signal.h>
#include <unistd.h>

#include <system_error>

#include "platform/listening_sockets.h"
#include "platform/process_list.h"
#include "platform/process_signal.h"
#include "weixin/worker/control_channel.h"

namespace oxtaven::connect::worker {

namespace {

bool is_worker_copy(const std::filesystem::path& executable, const std::filesystem::path& canonical_folder) {
  return executable.parent_path() == canonical_folder &&
         executable.filename().native().starts_with(kWorkerCopyPrefix);
}

bool runs_worker_copy(pid_t pid, const std::filesystem::path& canonical_folder) {
  auto exe = platform::user_process_executable(pid);
  return exe && is_worker_copy(*exe, canonical_folder);
}

std::optional<std::filesystem::path> canonical_folder_of(const std::filesystem::path& folder) {
  std::error_code ec;
  auto path = std::filesystem::canonical(folder, ec);
  if (ec) return std::nullopt;
  return path;
}

// Tested last, once a worker copy is known to be there: that one took the lock before it
// listened, so this test never collides with a worker that is still taking it.
bool worker_lives(const std::filesystem::path& folder) { return !lock(folder).has_value(); }

// The processes of this user that run a worker copy from the folder. Only their descriptors are
// read afterwards: a walk of every process's descriptors costs seconds while a crowd of
// connections is open on the machine.
std::vector<pid_t> worker_copies(const std::filesystem::path& canonical_folder) {
  std::vector<pid_t> out;
  auto processes = platform::list_user_processes();
  if (!processes) return out;
  for (const auto& process : *processes)
    if (is_worker_copy(process.executable, canonical_folder)) out.push_back(process.pid);
  return out;
}

// The listeners that decide who reads a connection to 127.0.0.1:`port`: the one the kernel
// hands such a connection to. Listeners of other users on another address or family of the same
// port number (127.0.0.2, ::1, ...) never see one, so they are left out: they must not hide the
// worker. Where the kernel's socket diagnostics cannot be asked, every listener on the port in
// the tables stands in, by ascending inode; nothing when there are none, or they cannot be read.
std::optional<std::vector<platform::ListenerEntry>> taking_listeners(std::uint16_t port) {
  if (auto taking = platform::tcp_loopback_listener(port)) {
    if (!*taking) return std::nullopt;
    return std::vector<platform::ListenerEntry>{**taking};
  }
  auto sockets = platform::tcp_listener_entries(port);
  if (!sockets || sockets->empty()) return std::nullopt;
  return std::move(*sockets);
}

// The listeners that take connections to the port, when each is this user's and held by a
// worker copy, and the worker lives.
struct OwnListeners {
  std::vector<platform::ListenerEntry> sockets;  // by ascending inode
  std::vector<pid_t> holders;
};

std::optional<OwnListeners> own_listeners(const std::filesystem::path& folder, std::uint16_t port) {
  auto canonical_folder = canonical_folder_of(folder);
  if (!canonical_folder) return std::nullopt;
  auto sockets = taking_listeners(port);
  if (!sockets) return std::nullopt;
  for (const auto& socket : *sockets)
    if (socket.uid != ::geteuid()) return std::nullopt;
  OwnListeners own{std::move(*sockets), {}};
  const auto copies = worker_copies(*canonical_folder);
  for (const auto& socket : own.sockets) {
    bool held = false;
    for (pid_t pid : copies) {
      if (!platform::user_process_holds_socket(pid, socket.inode)) continue;
      held = true;
      own.holders.push_back(pid);
    }
    if (!held) return std::nullopt;
  }
  if (!worker_lives(folder)) return std::nullopt;
  return own;
}

// Whether `fd`, connected to the port whose listeners were found to be `own`, reaches them: its
// far end is a socket of this user that one of their holders accepted, or that still waits in
// their queue. Cheap (one read of the table, one process's descriptors), as the worker gives a
// connection only a short while to send its request.
bool reaches(const OwnListeners& own, std::uint16_t port, int fd) {
  auto peer = platform::tcp_peer(fd);
  if (!peer || !*peer || (*peer)->uid != ::geteuid()) return false;
  if ((*peer)->inode == 0) {
    // Queued: it sits in the listener that takes connections to the port, and that is still
    // the one found before the connect. No other user can take 127.0.0.1 on the port from it
    // while it listens.
    auto now = taking_listeners(port);
    return now && *now == own.sockets;
  }
  for (pid_t pid : own.holders)
    if (platform::user_process_holds_socket(pid, (*peer)->inode)) return true;
  return false;
}

#ifdef OXTAVEN_TEST_HOOKS
std::function<void()>& before_connect_hook() {
  static std::function<void()> hook;
  return hook;
}
#endif

}  // namespace

#ifdef OXTAVEN_TEST_HOOKS
void set_before_connect_hook(std::function<void()> hook) { before_connect_hook() = std::move(hook); }
#endif

bool is_own_worker(const std::filesystem::path& folder, std::uint16_t port) {
  return own_listeners(folder, port).has_value();
}

std::optional<Response> ask_own_worker(const std::filesystem::path& folder, std::string_view action,
                                       std::string_view account_key, ControlTimings timings) {
  auto endpoint = read_endpoint(folder);
  if (!endpoint) return std::nullopt;
  auto own = own_listeners(folder, endpoint->port);
  if (!own) return std::nullopt;
#ifdef OXTAVEN_TEST_HOOKS
  if (auto& hook = before_connect_hook()) hook();
#endif
  // The port may change hands between that test and the connect: the connection itself is
  // tested before a byte of the request leaves.
  auto answer = request_endpoint(*endpoint, action, account_key, timings,
                                 [&](int fd) { return reaches(*own, endpoint->port, fd); });
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

bool signal_own_worker(const std::filesystem::path& folder) {
  auto canonical_folder = canonical_folder_of(folder);
  if (!canonical_folder) return false;
  const auto lock_file = folder / "worker.lock";
  bool sent = false;
  for (pid_t pid : worker_copies(*canonical_folder)) {
    auto still_our_worker = [&] {
      return runs_worker_copy(pid, *canonical_folder) && platform::user_process_holds(pid, lock_file) &&
             worker_lives(folder);
    };
    sent = platform::signal_confirmed(pid, SIGTERM, still_our_worker) || sent;
  }
  return sent;
}

}  // namespace oxtaven::connect::worker
