#include "weixin/worker/worker_start.h"

#include <cerrno>
#include <optional>
#include <system_error>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/encoding.h"
#include "base/os_error.h"
#include "base/process.h"
#include "base/text.h"
#include "weixin/worker/child_reaper.h"

namespace oxtaven::connect::worker {

namespace {

using Clock = std::chrono::steady_clock;

bool running(const WeixinConnectStatus& s) { return s.state == "running" || s.state == "retrying"; }

// A spawned worker that has not taken `worker.lock` yet has done nothing; holding the lock keeps
// it from ever taking it, so it can be ended without a word. One that holds the lock is left to
// the channel's stop.
void end_if_unlocked(std::optional<process::Child>& child, const std::filesystem::path& folder) {
  if (!child) return;
  auto held = lock(folder);
  if (!held) return;
  (void)child->stop();
  child.reset();
}

ChainError os_failure(const std::error_code& ec) { return ChainError(os_error_text(ec)); }

// Removes the copies of earlier starts. The caller holds worker.lock, so none of them runs.
// Entries that cannot be read or removed are left alone; links are removed, never followed.
ChainResult<void> remove_old_copies(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(os_failure(ec));
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!utf8_lossy(it->path().filename().string()).starts_with(kWorkerCopyPrefix)) continue;
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
  return {};
}

ChainResult<void> copy_program(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, ec);
  if (ec) return std::unexpected(os_failure(ec));
  auto perms = std::filesystem::status(from, ec).permissions();
  if (!ec) std::filesystem::permissions(to, perms, std::filesystem::perm_options::replace, ec);
  if (ec) return std::unexpected(os_failure(ec));
  return {};
}

Status write_to_pipe(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = process::write_quietly(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Steps 3-7 of a start with worker.lock held: the copy, then the spawn once the lock is let go.
ChainResult<process::Child> spawn_worker(const WeixinConnectSettings& settings, const StartOptions& options,
                                         FileLock held) {
  auto exe = options.current_executable();
  if (!exe) return std::unexpected(ChainError(exe.error()));
  const std::filesystem::path copy = options.folder / (std::string(kWorkerCopyPrefix) + uuid_v4());
  if (auto removed = remove_old_copies(options.folder); !removed) return std::unexpected(removed.error());
  if (auto copied = copy_program(*exe, copy); !copied) return std::unexpected(copied.error());

  process::Command command(copy);
  command.arg(kWorkerFlag);
  { [[maybe_unused]] FileLock released = std::move(held); }  // the new worker takes it itself
  auto child = process::spawn(command, {process::Stdio::Pipe, process::Stdio::Null, process::Stdio::Null});
  if (!child) return std::unexpected(ChainError(child.error()).context("无法启动微信后台连接"));
  if (!child->stdin_pipe()) return std::unexpected(ChainError("无法初始化微信后台连接"));
  auto written = write_to_pipe(child->stdin_pipe().get(), settings_to_compact_json(settings));
  child->stdin_pipe().reset();
  if (!written) {
    (void)child->stop();
    return std::unexpected(ChainError(written.error()));
  }
  return std::move(*child);
}

using Started = std::expected<void, StartFailure>;

std::unexpected<StartFailure> failed(StartFailureKind kind, ChainError error) {
  return std::unexpected(StartFailure{kind, std::move(error)});
}
std::unexpected<StartFailure> failed(StartFailureKind kind, std::string text) {
  return failed(kind, ChainError(std::move(text)));
}

// A worker that reports neither "starting" nor running: why it will not run.
StartFailureKind kind_of_state(const std::string& state) {
  if (state == "expired") return StartFailureKind::Expired;
  if (state == "stopping" || state == "stopped") return StartFailureKind::Cancelled;
  return StartFailureKind::AppServer;
}

}  // namespace

boost::asio::awaitable<Started> start(WeixinConnectSettings settings, StartOptions options) {
  const std::string key = settings.codexApiKey;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);

  if (auto answer = ask_own_worker(options.folder, "status", key)) {
    if (!answer->account_matches) co_return failed(StartFailureKind::OtherAccount, "微信连接属于其他 Oxtaven 账号，请先停止连接");
    if (running(answer->status)) co_return Started{};
    if (answer->status.state != "starting") {
      auto stopping = stop_and_wait(options.folder);
      auto stopped = co_await std::move(stopping);
      if (!stopped) co_return failed(StartFailureKind::StopFailed, stopped.error());
    }
  }

  // The child stays here while the start polls; whatever happens, it ends up with a reaper,
  // which never kills it. Only a start that gives up before the child took the lock ends it.
  std::optional<process::Child> child;
  struct Reap {
    std::optional<process::Child>& child;
    ~Reap() {
      if (child) ChildReaper reaper(std::move(*child));
    }
  } reap{child};

  if (auto held = lock(options.folder)) {
    auto spawned = spawn_worker(settings, options, std::move(*held));
    if (!spawned) co_return failed(StartFailureKind::Process, std::move(spawned.error()));
    child.emplace(std::move(*spawned));
  }
  // Without the lock a worker that has not answered yet holds it: watch that one instead.
  const auto deadline = Clock::now() + options.deadline;

  for (;;) {
    if (options.cancelled && options.cancelled()) {
      end_if_unlocked(child, options.folder);
      auto stopping = stop_and_wait(options.folder);
      auto stopped = co_await std::move(stopping);
      if (!stopped) co_return failed(StartFailureKind::StopFailed, stopped.error());
      co_return failed(StartFailureKind::Cancelled, "微信连接已停止");
    }
    if (auto answer = ask_own_worker(options.folder, "status", key)) {
      if (!answer->account_matches) co_return failed(StartFailureKind::LoginChanged, "Oxtaven 登录账号已变化，请重新连接微信");
      if (running(answer->status)) co_return Started{};
      if (answer->status.state != "starting")
        co_return failed(kind_of_state(answer->status.state), answer->status.message);
    }
    if (Clock::now() >= deadline) {
      end_if_unlocked(child, options.folder);
      auto stopping = stop_and_wait(options.folder);
      auto stopped = co_await std::move(stopping);
      if (!stopped) co_return failed(StartFailureKind::StopFailed, stopped.error());
      co_return failed(StartFailureKind::AppServer, "app-server initialize timed out");
    }
    if (child) {
      auto exited = child->try_wait();
      if (!exited) co_return failed(StartFailureKind::Process, exited.error());
      if (*exited) {
        child.reset();
        // A worker that a stop ended went as asked: the top of the loop reports the stop.
        if (options.cancelled && options.cancelled()) continue;
        if (auto free = lock(options.folder)) co_return failed(StartFailureKind::Process, "微信后台进程启动失败，请重试");
      }
    }
    timer.expires_after(options.poll);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace oxtaven::connect::worker
