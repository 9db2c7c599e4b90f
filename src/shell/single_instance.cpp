#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <glib-unix.h>
#include <glib.h>

#include "base/file_lock.h"
#include "base/os_error.h"
#include "base/paths.h"

namespace oxtaven::shell {
namespace {

constexpr std::string_view kRequest = "show\n";
constexpr std::string_view kAnswer = "ok\n";

Status make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create " + folder.string() + ": " + os_error_text(errno));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return fail("cannot read " + folder.string() + ": " + os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0)
    return fail(folder.string() + " is not a private folder of this user");
  return {};
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(addr.sun_path)) return fail("socket path too long: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

// The later launch's side: connect (the running window may still be starting), ask, await "ok".
bool ask_running_window(const sockaddr_un& addr, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    bool answered = false;
    if (peer_is_this_user(fd) && ::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) ==
                                     static_cast<ssize_t>(kRequest.size())) {
      std::string got;
      while (got.size() < kAnswer.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[8];
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      answered = got == kAnswer;
    }
    ::close(fd);
    return answered;
  }
  return false;
}

}  // namespace

struct SingleInstance::State {
  Role role = Role::Primary;
  std::optional<FileLock> lock;
  int listen_fd = -1;
  guint listen_source = 0;
  std::function<void()> on_launch;

  // One later launch talking to us; it is dropped after a few seconds whatever it sent.
  struct Client {
    State* owner;
    int fd;
    guint io_source = 0;
    guint timeout_source = 0;
    std::string received;
  };

  ~State() {
    if (listen_source != 0) g_source_remove(listen_source);
    if (listen_fd >= 0) ::close(listen_fd);
  }

  static void close_client(Client* c) {
    if (c->io_source != 0) g_source_remove(c->io_source);
    if (c->timeout_source != 0) g_source_remove(c->timeout_source);
    ::close(c->fd);
    delete c;
  }

  static gboolean on_client(gint fd, GIOCondition, gpointer data) {
    auto* c = static_cast<Client*>(data);
    char buf[16];
    const ssize_t n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n > 0) c->received.append(buf, static_cast<std::size_t>(n));
    const bool complete = c->received == kRequest;
    if (!complete && n > 0 && c->received.size() < kRequest.size() &&
        std::string_view(kRequest).starts_with(c->received)) {
      return G_SOURCE_CONTINUE;
    }
    State* owner = c->owner;
    if (complete) (void)::send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    c->io_source = 0;  // returning REMOVE drops this source
    close_client(c);
    if (complete && owner->on_launch) owner->on_launch();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_client_timeout(gpointer data) {
    auto* c = static_cast<Client*>(data);
    c->timeout_source = 0;
    close_client(c);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_accept(gint fd, GIOCondition, gpointer data) {
    auto* self = static_cast<State*>(data);
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return G_SOURCE_CONTINUE;
    if (!peer_is_this_user(client)) {
      ::close(client);
      return G_SOURCE_CONTINUE;
    }
    auto* c = new Client{self, client};
    c->io_source = g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &on_client, c);
    c->timeout_source = g_timeout_add_seconds(5, &on_client_timeout, c);
    return G_SOURCE_CONTINUE;
  }
};

std::vector<std::filesystem::path> SingleInstance::default_folders() {
  std::vector<std::filesystem::path> folders;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
    folders.push_back(std::filesystem::path(runtime) / "oxtaven");
  std::filesystem::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    cache = xdg;
  } else if (auto home = home_dir()) {
    cache = *home / ".cache";
  }
  if (!cache.empty()) {
    const auto ours = cache / std::string(app_identifier());
    // Ordinary folders of the user's; the private one inside is made and checked by acquire().
    std::error_code ec;
    std::filesystem::create_directories(ours, ec);
    folders.push_back(ours / "instance");
  }
  return folders;
}

Result<SingleInstance> SingleInstance::acquire_first(const std::vector<std::filesystem::path>& folders,
                                                     std::chrono::milliseconds wait) {
  std::string failures;
  for (const auto& folder : folders) {
    auto instance = acquire(folder, wait);
    if (instance) return instance;
    if (!failures.empty()) failures += "; ";
    failures += instance.error();
  }
  if (failures.empty()) return fail("no folder for the instance socket: neither XDG_RUNTIME_DIR nor HOME is set");
  return fail(failures);
}

Result<SingleInstance> SingleInstance::acquire(const std::filesystem::path& folder, std::chrono::milliseconds wait) {
  if (auto made = make_private_folder(folder); !made) return std::unexpected(std::move(made.error()));
  auto addr = socket_address(folder / "instance.sock");
  if (!addr) return std::unexpected(std::move(addr.error()));
  auto lock = FileLock::try_acquire(folder / "instance.lock");
  if (!lock) return std::unexpected("cannot lock " + (folder / "instance.lock").string() + ": " + lock.error());

  auto state = std::make_unique<State>();
  if (!lock->has_value()) {
    state->role = ask_running_window(*addr, wait) ? Role::Secondary : Role::Unanswered;
    return SingleInstance(std::move(state));
  }
  state->lock = std::move(**lock);
  // Whoever held the lock before us is gone; its socket file is stale.
  ::unlink(addr->sun_path);
  state->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (state->listen_fd < 0) return fail("cannot create the instance socket: " + os_error_text(errno));
  if (::bind(state->listen_fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0 ||
      ::listen(state->listen_fd, 8) != 0) {
    return fail("cannot listen on " + std::string(addr->sun_path) + ": " + os_error_text(errno));
  }
  return SingleInstance(std::move(state));
}

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::role() const { return state_->role; }

void SingleInstance::serve(std::function<void()> on_launch) {
  if (state_->role != Role::Primary || state_->listen_source != 0) return;
  state_->on_launch = std::move(on_launch);
  state_->listen_source = g_unix_fd_add(state_->listen_fd, G_IO_IN, &State::on_accept, state_.get());
}

}  // namespace oxtaven::shell
