#pragma once
// The Codex app-server client: a `codex app-server --stdio` child spoken to in JSON-RPC 2.0,
// one compact JSON object per line on its standard input and output.
//
// Calling order: start() (which does the `initialize` handshake); then any sequence of
// request(), or of write_json(), read_message() and reject_server_request() when the caller runs
// its own read loop (a turn); then drop the client, which kills and reaps the child. One task
// uses a client at a time; nothing reads the child's output between calls, so notifications
// wait in the pipe until the next read.
//
// Errors carry a chain of context; the start command sorts start failures by words inside the
// texts ("超时", "路径不存在", "找不到该文件", "没有执行权限"), so they are fixed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/process.h"
#include "weixin/app_server/app_server_config.h"

namespace oxtaven::connect::app_server {

struct AppServerTimings {
  std::chrono::milliseconds initialize{std::chrono::seconds(20)};
  std::chrono::milliseconds thread_request{std::chrono::seconds(120)};
  std::chrono::milliseconds turn_deadline{std::chrono::seconds(600)};
  // After a failed handshake whose child closed its output: how long its last stderr lines may
  // take to arrive before the error is put together.
  std::chrono::milliseconds stderr_settle{500};
  // Once the child's output has ended: how long its exit may take to show, so that the closing
  // text says how it ended. Waited for once per client.
  std::chrono::milliseconds exit_wait{std::chrono::seconds(2)};
};

// An incoming line longer than this is a read error (the rest of it is passed over).
inline constexpr std::size_t kMaxLineBytes = 64u << 20;

// The last lines the child wrote on standard error (trimmed, blank ones skipped), oldest first.
struct StderrTail {
  static constexpr std::size_t kLines = 8;
  std::mutex mutex;
  std::deque<std::string> lines;
  bool ended = false;

  void push(std::string line);
};

// The tail's lines joined by "；", or empty text.
std::string collect_stderr_tail(StderrTail& tail);

// Checks a configured Codex executable. A bare command name (no '/' or '\', not absolute, or
// empty) passes without a file test. Errors: "Codex CLI 路径不存在：<path>\n请重新安装 ChatGPT 后再试。",
// "Codex CLI 路径指向的是目录而不是可执行文件：<path>\n请去掉结尾的路径分隔符，或补上具体的可执行文件名。",
// "Codex CLI 没有执行权限：<path>".
ChainResult<void> validate_codex_executable(std::string_view path);

// Where a checked Codex program lies: a bare command name is looked up in PATH (absolute
// entries only), a path is made absolute against the current folder. Error: the errno a spawn by
// that name would meet (ENOENT, EACCES, ...).
std::expected<std::filesystem::path, int> locate_codex_program(const std::string& program);

// How long a stopped Codex child has to end what it started for the model (commands it runs in
// sessions of their own) before it and everything left are killed: Codex's own clean-up must get
// to run on a busy machine. In test builds OXTAVEN_TEST_TIMINGS may shorten it ("codex_stop_grace").
std::chrono::milliseconds codex_stop_grace();

// The sandbox mode Codex is given: the trimmed configured mode when it is exactly
// "danger-full-access" or "workspace-write", else "read-only".
std::string sandbox_argument(std::string_view configured);

struct AppServerTurnResult {
  // The agent's answer texts joined by a blank line; may be empty.
  std::string text;
};

class CodexAppServer {
 public:
  CodexAppServer(CodexAppServer&&) noexcept;
  CodexAppServer& operator=(CodexAppServer&&) noexcept;
  ~CodexAppServer();

  // Spawns "<program> app-server --stdio" in the work folder with CODEX_HOME set, starts the
  // stderr reader on the current executor and does the handshake. On failure no child is left.
  static boost::asio::awaitable<ChainResult<CodexAppServer>> start(AppServerConfig config,
                                                                   AppServerTimings timings = {});

  // Sends one request and waits up to `timeout` (from the moment it is written) for its
  // response, answering the app-server's own requests and dropping anything else meanwhile.
  // Gives the response's `result` (null when absent).
  boost::asio::awaitable<ChainResult<nlohmann::json>> request(std::string_view method, nlohmann::json params,
                                                              std::chrono::milliseconds timeout);
  boost::asio::awaitable<ChainResult<void>> write_json(const nlohmann::json& value);
  // The next incoming JSON value, whatever it is. Blank and non-JSON lines are skipped, each
  // restarting the wait with the full `timeout`.
  boost::asio::awaitable<ChainResult<nlohmann::json>> read_message(std::chrono::milliseconds timeout);
  // Writes the fixed reply to a request of the app-server; a message without `id` gets none.
  boost::asio::awaitable<ChainResult<void>> reject_server_request(const nlohmann::json& message);

  // The one-shot fallback: "<program> --ask-for-approval never exec --skip-git-repo-check -C
  // <work folder> --sandbox <mode> [--model <model>] -- <prompt>" with CODEX_HOME set, standard
  // input at its end (the null device) and both outputs captured. Needs no running client.
  // Blocks its thread until the process ends, `timeout` passes or `stop` reads true (the process
  // is then killed). The work folder is usually the user's home, not a git repository, which
  // Codex refuses without --skip-git-repo-check. The "--" keeps a prompt beginning with "-" from
  // being read as an option. Errors: the executable check's, "无法启动 Codex exec（<program>）"
  // over the system's error, "Codex exec 处理超时", "Codex exec 已停止", "Codex exec 失败（<exit
  // status>）：<detail>", "Codex exec 输出过大", "Codex exec 已完成，但没有返回文字内容".
  static ChainResult<AppServerTurnResult> run_exec(const AppServerConfig& config, std::string_view prompt,
                                                   std::chrono::milliseconds timeout = std::chrono::minutes(10),
                                                   const std::atomic<bool>* stop = nullptr);

  // The parameters of `thread/start` (and, extended, of `thread/resume`).
  nlohmann::json thread_params() const;
  // Resumes the stored thread when `stored_thread_id` is not blank, else starts one; gives the
  // thread id as the app-server returned it.
  boost::asio::awaitable<ChainResult<std::string>> prepare_thread(std::optional<std::string> stored_thread_id);
  // Runs one turn and collects the agent's answer; ends once both the `turn/start` response and
  // an idle signal have arrived, in either order.
  boost::asio::awaitable<ChainResult<AppServerTurnResult>> run_turn(std::string thread_id, std::string prompt);

  const AppServerConfig& config() const { return config_; }
  std::uint64_t next_id() const { return next_id_; }
  bool child_alive() const { return child_alive_; }
  pid_t pid() const;

 private:
  struct Pipes;
  CodexAppServer(process::Child child, std::unique_ptr<Pipes> pipes, AppServerConfig config, AppServerTimings timings);

  boost::asio::awaitable<ChainResult<void>> initialize();
  std::uint64_t take_id();
  boost::asio::awaitable<ChainResult<std::optional<std::string>>> read_line(std::chrono::milliseconds timeout);
  boost::asio::awaitable<ChainError> closed_error();

  std::optional<process::Child> child_;
  std::unique_ptr<Pipes> pipes_;
  AppServerConfig config_;
  AppServerTimings timings_;
  std::uint64_t next_id_ = 1;
  bool child_alive_ = false;
  bool exit_awaited_ = false;
};

}  // namespace oxtaven::connect::app_server
