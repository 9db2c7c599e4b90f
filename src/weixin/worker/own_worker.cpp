// Telling our own worker from whoever took a dead worker's port.
#include <system_error>

#include "platform/listening_sockets.h"
#include "platform/process_list.h"
#include "weixin/worker/control_channel.h"

namespace oxtaven::connect::worker {

namespace {

bool runs_worker_copy(pid_t pid, const std::filesystem::path& canonical_folder) {
  auto exe = platform::user_process_executable(pid);
  if (!exe) return false;
  std::filesystem::path path(*exe);
  return path.parent_path() == canonical_folder && path.filename().native().starts_with(kWorkerCopyPrefix);
}

}  // namespace

bool is_own_worker(const std::filesystem::path& folder, std::uint16_t port) {
  std::error_code ec;
  auto canonical_folder = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  auto sockets = platform::tcp_listeners(port);
  if (!sockets || sockets->empty()) return false;
  for (const auto& socket : *sockets) {
    if (socket.owners.empty()) return false;
    for (pid_t pid : socket.owners)
      if (!runs_worker_copy(pid, canonical_folder)) return false;
  }
  // Tested last, once a worker copy is known to listen: that one took the lock before it
  // listened, so this test never collides with a worker that is still taking it.
  return !lock(folder).has_value();
}

std::optional<Response> ask_own_worker(const std::filesystem::path& folder, std::string_view action,
                                       std::string_view account_key, ControlTimings timings) {
  auto endpoint = read_endpoint(folder);
  if (!endpoint || !is_own_worker(folder, endpoint->port)) return std::nullopt;
  auto answer = request_endpoint(*endpoint, action, account_key, timings);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

}  // namespace oxtaven::connect::worker
