// The app-server child: spawning, the handshake, line framing and the request engine.
#include "weixin/app_server/app_server_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/os_error.h"
#include "base/text.h"
#include "base/timings.h"
#include "weixin/app_server/app_server_json.h"

namespace oxtaven::connect::app_server {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;

struct CodexAppServer::Pipes {
  asio::posix::stream_descriptor in;
  asio::posix::stream_descriptor out;
  std::string pending;          // bytes read past the last line handed out
  std::size_t scanned = 0;      // prefix of `pending` known to hold no line feed
  bool discarding = false;      // inside an over-long line: drop bytes up to its line feed
  bool eof = false;
};

namespace {

constexpr std::size_t kReadChunk = 8192;

// now + timeout, or the end of time when that does not fit the clock.
Clock::time_point deadline_after(std::chrono::milliseconds timeout) {
  const auto now = Clock::now();
  if (timeout.count() <= 0) return now;
  if (std::chrono::duration_cast<Clock::duration>(timeout) > Clock::time_point::max() - now) return Clock::time_point::max();
  return now + timeout;
}

std::chrono::milliseconds time_left(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (deadline <= now) return std::chrono::milliseconds(0);
  if (deadline == Clock::time_point::max()) return std::chrono::milliseconds::max();
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
}

ChainError timeout_error() {
  return ChainError("deadline has elapsed").context("等待 Codex app-server 响应超时");
}

ChainError spawn_error(const std::string& program, int err, const std::string& system_text) {
  std::string reason;
  if (err == ENOENT) reason = "：找不到该文件；填 Codex CLI 可执行文件的完整路径，或确保 codex 在 PATH 里";
  else if (err == EACCES) reason = "：没有执行权限";
  return ChainError("无法启动 Codex app-server（" + program + "）" + reason + "（" + system_text + "）");
}

// The errno behind a spawn error text of the process runner, when it is one of the two that
// get their own advice.
int spawn_errno(const std::string& text) {
  if (text == os_error_text(ENOENT)) return ENOENT;
  if (text == os_error_text(EACCES)) return EACCES;
  return 0;
}

awaitable<void> read_stderr(asio::posix::stream_descriptor err, std::shared_ptr<StderrTail> tail) {
  std::string pending;
  std::vector<char> chunk(kReadChunk);
  bool done = false;
  while (!done) {
    auto [ec, n] = co_await err.async_read_some(asio::buffer(chunk), asio::as_tuple(use_awaitable));
    if (ec) {
      done = true;
      if (pending.empty()) break;
      pending += '\n';
    } else {
      pending.append(chunk.data(), n);
    }
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      // A line that is not UTF-8 is kept with replacement characters: the reader must go on
      // draining, or the child's next write to a closed pipe would fail.
      const std::string line = utf8_lossy(std::string_view(pending).substr(0, nl));
      pending.erase(0, nl + 1);
      tail->push(std::string(trim_unicode(line)));
    }
    // Only the tail is kept: an endless line is cut rather than held whole.
    if (pending.size() > kReadChunk) pending.resize(utf8_prefix(pending, kReadChunk).size());
  }
  std::lock_guard lock(tail->mutex);
  tail->ended = true;
}

}  // namespace

void StderrTail::push(std::string line) {
  if (line.empty()) return;
  std::lock_guard lock(mutex);
  if (lines.size() >= kLines) lines.pop_front();
  lines.push_back(std::move(line));
}

std::string collect_stderr_tail(StderrTail& tail) {
  std::lock_guard lock(tail.mutex);
  std::string out;
  for (const auto& line : tail.lines) {
    if (!out.empty()) out += "；";
    out += line;
  }
  return out;
}

std::expected<std::filesystem::path, int> locate_codex_program(const std::string& program) {
  if (program.find('/') != std::string::npos || program.find('\\') != std::string::npos) {
    // A relative path names a file from our own folder, as the executable check read it.
    std::error_code ec;
    auto absolute = std::filesystem::absolute(program, ec);
    if (ec) return std::unexpected(ec.value());
    return absolute;
  }
  const char* env = std::getenv("PATH");
  const std::string search = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  int error = ENOENT;
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    std::string dir = search.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/') continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    error = EACCES;
  }
  return std::unexpected(error);
}

ChainResult<void> validate_codex_executable(std::string_view path) {
  const std::string text(path);
  if (text.find('/') == std::string::npos && text.find('\\') == std::string::npos) return {};
  struct stat st {};
  if (::stat(text.c_str(), &st) != 0)
    return std::unexpected(ChainError("Codex CLI 路径不存在：" + text + "\n请重新安装 ChatGPT 后再试。"));
  if (S_ISDIR(st.st_mode))
    return std::unexpected(ChainError("Codex CLI 路径指向的是目录而不是可执行文件：" + text +
                                      "\n请去掉结尾的路径分隔符，或补上具体的可执行文件名。"));
  if (::stat(text.c_str(), &st) != 0) return {};
  if ((st.st_mode & 0111) == 0) return std::unexpected(ChainError("Codex CLI 没有执行权限：" + text));
  return {};
}

std::chrono::milliseconds codex_stop_grace() {
  std::chrono::milliseconds grace{5000};
  apply_timing_override("codex_stop_grace", grace);
  return grace;
}

CodexAppServer::CodexAppServer(process::Child child, std::unique_ptr<Pipes> pipes, AppServerConfig config,
                               AppServerTimings timings)
    : child_(std::move(child)), pipes_(std::move(pipes)), config_(std::move(config)), timings_(timings),
      child_alive_(true) {}

CodexAppServer::CodexAppServer(CodexAppServer&&) noexcept = default;
CodexAppServer& CodexAppServer::operator=(CodexAppServer&&) noexcept = default;

CodexAppServer::~CodexAppServer() {
  // What Codex still runs is learnt before its pipes close: Codex ends its hung commands' groups
  // when its input closes, and what those ran would be handed over unseen, then kept.
  if (child_) child_->begin_stop();
  pipes_.reset();
  // The app-server and whatever it started: asked to end, then killed after the grace, reaped.
  if (child_) (void)child_->stop(codex_stop_grace());
  child_.reset();
}

pid_t CodexAppServer::pid() const { return child_ ? child_->pid() : -1; }

awaitable<ChainResult<CodexAppServer>> CodexAppServer::start(AppServerConfig config, AppServerTimings timings) {
  std::string program(trim_unicode(config.codex_path));
  if (program.empty()) program = "codex";
  if (auto ok = validate_codex_executable(program); !ok) co_return std::unexpected(std::move(ok.error()));

  auto resolved = locate_codex_program(program);
  if (!resolved) co_return std::unexpected(spawn_error(program, resolved.error(), os_error_text(resolved.error())));

  process::Command command(*resolved);
  command.args({"app-server", "--stdio"});
  if (!config.work_dir.empty()) command.current_dir(config.work_dir);
  command.env("CODEX_HOME", config.codex_home.string());
  auto child = process::spawn(command, {process::Stdio::Pipe, process::Stdio::Pipe, process::Stdio::Pipe});
  if (!child) co_return std::unexpected(spawn_error(program, spawn_errno(child.error()), child.error()));

  if (!child->stdin_pipe()) co_return std::unexpected(ChainError("无法连接 Codex app-server stdin"));
  if (!child->stdout_pipe()) co_return std::unexpected(ChainError("无法连接 Codex app-server stdout"));

  auto executor = co_await asio::this_coro::executor;
  auto pipes = std::make_unique<Pipes>(Pipes{asio::posix::stream_descriptor(executor, child->stdin_pipe().release()),
                                             asio::posix::stream_descriptor(executor, child->stdout_pipe().release())});
  pipes->in.non_blocking(true);

  auto tail = std::make_shared<StderrTail>();
  if (child->stderr_pipe()) {
    asio::co_spawn(executor, read_stderr(asio::posix::stream_descriptor(executor, child->stderr_pipe().release()), tail),
                   asio::detached);
  } else {
    tail->ended = true;
  }

  CodexAppServer client(std::move(*child), std::move(pipes), std::move(config), timings);
  auto handshake = co_await client.initialize();
  if (!handshake) {
    ChainError error = std::move(handshake.error());
    // A child that closed its output has usually just said why on standard error.
    if (!client.child_alive_) {
      asio::steady_timer timer(executor);
      const auto until = deadline_after(timings.stderr_settle);
      for (;;) {
        {
          std::lock_guard lock(tail->mutex);
          if (tail->ended) break;
        }
        if (Clock::now() >= until) break;
        timer.expires_after(std::chrono::milliseconds(10));
        co_await timer.async_wait(asio::as_tuple(use_awaitable));
      }
    }
    const std::string text = collect_stderr_tail(*tail);
    if (!text.empty()) error = std::move(error).context("Codex app-server 输出：" + text);
    co_return std::unexpected(std::move(error));
  }
  co_return std::move(client);
}

awaitable<ChainResult<void>> CodexAppServer::initialize() {
  json params = {{"capabilities", nullptr},
                 {"clientInfo", {{"name", "oxtaven-weixin"}, {"title", "Oxtaven Weixin Connect"}, {"version", "0.1.14"}}}};
  // Literals stay out of co_await expressions: g++ 12 cannot keep array temporaries in a frame.
  const std::string method = "initialize";
  auto result = co_await request(method, std::move(params), timings_.initialize);
  if (!result) co_return std::unexpected(std::move(result.error()).context("初始化 Codex app-server 失败"));
  const json initialized = {{"jsonrpc", "2.0"}, {"method", "initialized"}};
  co_return co_await write_json(initialized);
}

std::uint64_t CodexAppServer::take_id() {
  const std::uint64_t id = next_id_;
  if (next_id_ != std::numeric_limits<std::uint64_t>::max()) ++next_id_;
  return id;
}

awaitable<ChainResult<void>> CodexAppServer::write_json(const json& value) {
  const std::string line = encode_line(value);
  auto& in = pipes_->in;
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t n = process::write_quietly(in.native_handle(), line.data() + written, line.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) co_return std::unexpected(ChainError("failed to write whole buffer").context("写入 Codex app-server 失败"));
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EAGAIN && err != EWOULDBLOCK)
      co_return std::unexpected(ChainError(os_error_text(err)).context("写入 Codex app-server 失败"));
    auto [ec] = co_await in.async_wait(asio::posix::stream_descriptor::wait_write, asio::as_tuple(use_awaitable));
    if (ec) co_return std::unexpected(ChainError(os_error_text(ec)).context("写入 Codex app-server 失败"));
  }
  co_return ChainResult<void>{};
}

// The end of the output comes a moment before the exit can be reaped: waiting (bounded, and
// only once, for a child that closes its output and lives on) gives one text whatever the timing.
awaitable<ChainError> CodexAppServer::closed_error() {
  std::string text = "Codex app-server 已关闭";
  if (!child_) co_return ChainError(text);
  auto status = child_->try_wait();
  if (status && !*status && !exit_awaited_) {
    exit_awaited_ = true;
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    const auto until = deadline_after(timings_.exit_wait);
    auto pause = std::chrono::milliseconds(1);
    while (status && !*status && Clock::now() < until) {
      timer.expires_after(std::min<Clock::duration>(pause, until - Clock::now()));
      co_await timer.async_wait(asio::as_tuple(use_awaitable));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
      status = child_->try_wait();
    }
  }
  if (status && *status) text += "：" + (*status)->display();
  co_return ChainError(text);
}

// One line (without its line feed), or nothing at the end of the stream.
awaitable<ChainResult<std::optional<std::string>>> CodexAppServer::read_line(std::chrono::milliseconds timeout) {
  Pipes& p = *pipes_;
  const auto deadline = deadline_after(timeout);
  asio::steady_timer timer(p.out.get_executor());
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    const std::size_t nl = p.pending.find('\n', p.scanned);
    if (nl != std::string::npos) {
      std::string line = p.pending.substr(0, nl);
      p.pending.erase(0, nl + 1);
      p.scanned = 0;
      if (p.discarding) {
        p.discarding = false;
        continue;
      }
      co_return std::optional<std::string>(std::move(line));
    }
    p.scanned = p.pending.size();
    if (p.pending.size() > kMaxLineBytes) {
      p.pending.clear();
      p.scanned = 0;
      if (!p.discarding) {
        p.discarding = true;
        co_return std::unexpected(ChainError("Codex app-server 输出行过长"));
      }
    }
    if (p.eof) {
      if (p.pending.empty() || p.discarding) {
        p.pending.clear();
        p.discarding = false;
        co_return std::optional<std::string>();
      }
      std::string last = std::move(p.pending);
      p.pending.clear();
      p.scanned = 0;
      co_return std::optional<std::string>(std::move(last));
    }
    if (deadline <= Clock::now()) co_return std::unexpected(timeout_error());
    timer.expires_at(deadline);
    auto outcome = co_await (p.out.async_read_some(asio::buffer(chunk), asio::as_tuple(use_awaitable)) ||
                             timer.async_wait(asio::as_tuple(use_awaitable)));
    if (outcome.index() == 1) co_return std::unexpected(timeout_error());
    auto [ec, n] = std::get<0>(outcome);
    if (ec == asio::error::eof) {
      p.eof = true;
      continue;
    }
    if (ec) co_return std::unexpected(ChainError(os_error_text(ec)));
    p.pending.append(chunk.data(), n);
  }
}

awaitable<ChainResult<json>> CodexAppServer::read_message(std::chrono::milliseconds timeout) {
  for (;;) {
    auto line = co_await read_line(timeout);
    if (!line) co_return std::unexpected(std::move(line.error()));
    if (!*line) {
      child_alive_ = false;
      ChainError closed = co_await closed_error();
      co_return std::unexpected(std::move(closed));
    }
    std::string_view text = **line;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!is_valid_utf8(text)) co_return std::unexpected(ChainError("stream did not contain valid UTF-8"));
    if (auto value = parse_line(trim_unicode(text))) co_return std::move(*value);
  }
}

awaitable<ChainResult<void>> CodexAppServer::reject_server_request(const json& message) {
  if (!message.is_object() || !message.contains("id")) co_return ChainResult<void>{};
  co_return co_await write_json(server_request_reply(message));
}

awaitable<ChainResult<json>> CodexAppServer::request(std::string_view method, json params,
                                                     std::chrono::milliseconds timeout) {
  const std::uint64_t id = take_id();
  json envelope = {{"id", id}, {"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", std::move(params)}};
  if (auto written = co_await write_json(envelope); !written) co_return std::unexpected(std::move(written.error()));
  const auto deadline = deadline_after(timeout);
  for (;;) {
    const auto left = time_left(deadline);
    if (left.count() == 0)
      co_return std::unexpected(ChainError("Codex app-server " + std::string(method) + " 请求超时"));
    auto message = co_await read_message(left);
    if (!message) co_return std::unexpected(std::move(message.error()));
    if (is_server_request(*message)) {
      if (auto replied = co_await reject_server_request(*message); !replied)
        co_return std::unexpected(std::move(replied.error()));
      continue;
    }
    if (!is_response_to(*message, id)) continue;
    if (auto error = rpc_error(*message))
      co_return std::unexpected(ChainError("Codex app-server " + std::string(method) + " 失败：" + *error));
    auto it = message->find("result");
    co_return it == message->end() ? json(nullptr) : *it;
  }
}

}  // namespace oxtaven::connect::app_server
