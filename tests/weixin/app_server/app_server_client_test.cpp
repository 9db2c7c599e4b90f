// The app-server client against the stand-in Codex tool: start, handshake, framing, the request
// engine, the stderr tail, errors, and the child's end.
#include "weixin/app_server/app_server_client.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/io_context.hpp>

#include "support/fake_codex.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "weixin/app_server/run_awaitable.h"

namespace oxtaven::connect::app_server {
namespace {

using nlohmann::json;
using testing::FakeCodex;
using testing::run_awaitable;
using namespace std::chrono_literals;

AppServerTimings quick() {
  AppServerTimings t;
  t.initialize = 2s;
  t.thread_request = 2s;
  t.turn_deadline = 2s;
  return t;
}

struct Harness {
  explicit Harness(const std::string& scenario) : fake(scenario) {}
  AppServerConfig config() const {
    return {.codex_path = FakeCodex::executable().string(), .work_dir = work.path(), .codex_home = work / "home",
            .model = "gpt-test", .sandbox_mode = "danger-full-access"};
  }
  ChainResult<CodexAppServer> start(AppServerTimings timings = quick()) {
    return run_awaitable(io, CodexAppServer::start(config(), timings));
  }
  // The lines the stand-in read, without the "< " mark.
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    std::istringstream in(fake.log());
    for (std::string line; std::getline(in, line);)
      if (line.rfind("< ", 0) == 0) out.push_back(line.substr(2));
    return out;
  }
  pid_t child_pid() const {
    auto log = fake.log();
    auto at = log.find("pid ");
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + 4));
  }

  boost::asio::io_context io;
  testing::TempDir work;
  FakeCodex fake;
};

// Gone for good: killed and reaped (a zombie would still take signal 0).
bool process_gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(AppServerClient, HandshakeThenRequestsFromId2) {
  Harness h("handshake\nexpect thread/start\nrespond {\"id\":$ID,\"result\":{\"ok\":\"yes\"}}\n");
  auto client = h.start();
  ASSERT_TRUE(client) << client.error().full();
  EXPECT_EQ(client->next_id(), 2u);
  auto result = run_awaitable(h.io, client->request("thread/start", json{{"k", "微信"}}, 2s));
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ(*result, json({{"ok", "yes"}}));
  EXPECT_EQ(client->next_id(), 3u);

  const std::vector<std::string> want = {
      R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":null,"clientInfo":{"name":"oxtaven-weixin","title":"Oxtaven Weixin Connect","version":"0.1.14"}}})",
      R"({"jsonrpc":"2.0","method":"initialized"})",
      R"({"id":2,"jsonrpc":"2.0","method":"thread/start","params":{"k":"微信"}})",
  };
  EXPECT_EQ(h.received(), want);
  const auto log = h.fake.log();
  EXPECT_NE(log.find("args app-server --stdio\n"), std::string::npos) << log;
  EXPECT_NE(log.find("cwd " + h.work.path().string() + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("CODEX_HOME " + (h.work / "home").string() + "\n"), std::string::npos) << log;

  const pid_t pid = h.child_pid();
  client = std::unexpected(ChainError("dropped"));
  EXPECT_TRUE(process_gone(pid));
}

TEST(AppServerClient, RequestPassesOverNoiseAndAnswersServerRequests) {
  Harness h(
      "handshake\n"
      "expect thread/start\n"
      "send log line from codex\n"
      "send \n"
      "send-crlf {\"method\":\"thread/started\",\"params\":{}}\n"
      "send {\"id\":\"2\",\"result\":{\"wrong\":\"string id\"}}\n"
      "send {\"id\":99,\"result\":{\"wrong\":\"other id\"}}\n"
      "send {\"id\":\"srv-1\",\"method\":\"item/commandExecution/requestApproval\",\"params\":{}}\n"
      "read\n"
      "send {\"id\":5,\"method\":\"something/else\"}\n"
      "read\n"
      "respond {\"id\":$ID,\"result\":{\"fine\":true}}\n");
  auto client = h.start();
  ASSERT_TRUE(client) << client.error().full();
  auto result = run_awaitable(h.io, client->request("thread/start", json::object(), 2s));
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_EQ(*result, json({{"fine", true}}));
  auto lines = h.received();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], R"({"id":"srv-1","jsonrpc":"2.0","result":{"decision":"decline"}})");
  EXPECT_EQ(lines[4], R"({"error":{"code":-32601,"message":"method not found"},"id":5,"jsonrpc":"2.0"})");
}

TEST(AppServerClient, RequestErrorsAndMissingResult) {
  Harness h(
      "handshake\n"
      "expect a\nrespond {\"id\":$ID,\"error\":{\"code\":-32600,\"message\":\"bad\"}}\n"
      "expect b\nrespond {\"id\":$ID}\n");
  auto client = h.start();
  ASSERT_TRUE(client) << client.error().full();
  auto a = run_awaitable(h.io, client->request("a", json::object(), 2s));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().full(), "Codex app-server a 失败：bad");
  auto b = run_awaitable(h.io, client->request("b", json::object(), 2s));
  ASSERT_TRUE(b) << b.error().full();
  EXPECT_TRUE(b->is_null());
}

TEST(AppServerClient, StringIdNeverAnswersAndTheWaitTimesOut) {
  Harness h("handshake\nexpect a\nrespond {\"id\":\"2\",\"result\":{}}\nhang\n");
  auto client = h.start();
  ASSERT_TRUE(client) << client.error().full();
  auto a = run_awaitable(h.io, client->request("a", json::object(), 200ms));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().outer(), "等待 Codex app-server 响应超时");
  EXPECT_TRUE(client->child_alive());
  // The client stays usable after a time-out: a kill on drop still ends the hanging child.
  const pid_t pid = h.child_pid();
  client = std::unexpected(ChainError("dropped"));
  EXPECT_TRUE(process_gone(pid));
}

TEST(AppServerClient, ChildExitDuringRequest) {
  Harness h("handshake\nexpect a\nexit 4\n");
  auto client = h.start();
  ASSERT_TRUE(client) << client.error().full();
  auto a = run_awaitable(h.io, client->request("a", json::object(), 2s));
  ASSERT_FALSE(a);
  // The end of the output is seen before the exit can be reaped; the text waits for the exit.
  EXPECT_EQ(a.error().outer(), "Codex app-server 已关闭：exit status: 4") << a.error().full();
  EXPECT_FALSE(client->child_alive());
  auto again = run_awaitable(h.io, client->read_message(2s));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().outer(), "Codex app-server 已关闭：exit status: 4");
}

// A child that closes its output and lives on is not waited for without end.
TEST(AppServerClient, OutputClosedWhileTheChildLivesOn) {
  Harness h("handshake\nexpect a\nclose-stdout\nhang\n");
  AppServerTimings timings = quick();
  timings.exit_wait = 200ms;
  auto client = h.start(timings);
  ASSERT_TRUE(client) << client.error().full();
  auto a = run_awaitable(h.io, client->request("a", json::object(), 2s));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().outer(), "Codex app-server 已关闭");
  const pid_t pid = h.child_pid();
  client = std::unexpected(ChainError("dropped"));
  EXPECT_TRUE(process_gone(pid));
}

TEST(AppServerClient, HandshakeFailureCarriesTheStderrTail) {
  std::string scenario = "stderr \n";
  for (int i = 1; i <= 10; ++i) scenario += "stderr " + std::to_string(i) + "\n";
  scenario += "expect initialize\nexit 1\n";
  Harness h(scenario);
  auto client = h.start();
  ASSERT_FALSE(client);
  const auto& chain = client.error().chain();
  ASSERT_GE(chain.size(), 3u) << client.error().full();
  EXPECT_EQ(chain[0], "Codex app-server 输出：3；4；5；6；7；8；9；10");
  EXPECT_EQ(chain[1], "初始化 Codex app-server 失败");
  EXPECT_TRUE(chain[2].starts_with("Codex app-server 已关闭")) << chain[2];
  EXPECT_TRUE(process_gone(h.child_pid()));
}

TEST(AppServerClient, StderrLineThatIsNotUtf8IsKeptAndTheReaderGoesOn) {
  // Were the reader to stop at the bad line and close its pipe, the child's next line on
  // standard error would end it (SIGPIPE) before it could answer.
  Harness failing("stderr bad \xff line\nsleep 200\nstderr after\nexpect initialize\nexit 1\n");
  auto failed = failing.start();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain()[0], "Codex app-server 输出：bad \uFFFD line；after") << failed.error().full();

  Harness working("stderr \xfe\nsleep 200\nstderr after\nhandshake\n");
  auto client = working.start();
  ASSERT_TRUE(client) << client.error().full();
}

TEST(AppServerClient, HandshakeTimeoutWithoutStderr) {
  Harness h("hang\n");
  auto timings = quick();
  timings.initialize = 200ms;
  auto client = h.start(timings);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().full(), "初始化 Codex app-server 失败: 等待 Codex app-server 响应超时: deadline has elapsed");
  EXPECT_TRUE(process_gone(h.child_pid()));
}

TEST(AppServerClient, HandshakeErrorReply) {
  Harness h("expect initialize\nrespond {\"id\":$ID,\"error\":{\"message\":\"nope\"}}\n");
  auto client = h.start();
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().full(), "初始化 Codex app-server 失败: Codex app-server initialize 失败：nope");
}

TEST(AppServerClient, InvalidUtf8LineIsAReadError) {
  Harness h("handshake\nexpect a\nsend \xff\xfe\n");
  auto client = h.start();
  ASSERT_TRUE(client) << client.error().full();
  auto a = run_awaitable(h.io, client->request("a", json::object(), 2s));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().full(), "stream did not contain valid UTF-8");
}

TEST(AppServerClient, WriteToAClosedChild) {
  Harness h("handshake\nexit 0\n");
  auto client = h.start();
  ASSERT_TRUE(client) << client.error().full();
  // Wait until its exit is known: the end of its output alone may come before its input closes.
  ChainResult<json> end = json();
  for (int i = 0; i < 200; ++i) {
    end = run_awaitable(h.io, client->read_message(2s));
    ASSERT_FALSE(end);
    if (end.error().outer().ends_with("exit status: 0")) break;
    std::this_thread::sleep_for(10ms);
  }
  auto written = run_awaitable(h.io, client->write_json(json{{"x", 1}}));
  ASSERT_FALSE(written) << end.error().full();
  EXPECT_EQ(written.error().outer(), "写入 Codex app-server 失败");
}

TEST(AppServerClient, ExecutableChecks) {
  testing::TempDir dir;
  const auto plain = dir / "plain";
  std::ofstream(plain) << "x";
  ::chmod(plain.c_str(), 0644);
  const auto runnable = dir / "runnable";
  std::ofstream(runnable) << "x";
  ::chmod(runnable.c_str(), 0755);
  const std::string folder = dir.path().string() + "/";
  const std::string missing = (dir / "missing").string();

  struct Case {
    std::string path;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"", ""},
      {"codex", ""},
      {runnable.string(), ""},
      {missing, "Codex CLI 路径不存在：" + missing + "\n请重新安装 ChatGPT 后再试。"},
      {folder, "Codex CLI 路径指向的是目录而不是可执行文件：" + folder +
                   "\n请去掉结尾的路径分隔符，或补上具体的可执行文件名。"},
      {plain.string(), "Codex CLI 没有执行权限：" + plain.string()},
      {runnable.string() + "/", "Codex CLI 路径不存在：" + runnable.string() + "/\n请重新安装 ChatGPT 后再试。"},
  };
  for (const auto& c : cases) {
    auto r = validate_codex_executable(c.path);
    EXPECT_EQ(r ? std::string() : r.error().full(), c.error) << c.path;
  }
}

TEST(AppServerClient, ProgramFromThePathOrASpawnError) {
  Harness h("handshake\n");
  testing::TempDir bin;
  std::filesystem::copy_file(FakeCodex::executable(), bin / "codex");
  testing::ScopedEnv path("PATH", bin.path().string());

  auto config = h.config();
  config.codex_path = "  ";
  auto client = run_awaitable(h.io, CodexAppServer::start(config, quick()));
  ASSERT_TRUE(client) << client.error().full();
  EXPECT_NE(h.fake.log().find("args app-server --stdio"), std::string::npos);

  config.codex_path = "codex-not-installed";
  auto missing = run_awaitable(h.io, CodexAppServer::start(config, quick()));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().full().starts_with(
      "无法启动 Codex app-server（codex-not-installed）：找不到该文件；填 Codex CLI 可执行文件的完整路径，或确保 codex 在 PATH 里（"))
      << missing.error().full();
}

TEST(AppServerClient, StderrTailKeepsEightLines) {
  StderrTail tail;
  EXPECT_EQ(collect_stderr_tail(tail), "");
  tail.push("");
  for (int i = 1; i <= 10; ++i) tail.push(std::to_string(i));
  EXPECT_EQ(collect_stderr_tail(tail), "3；4；5；6；7；8；9；10");
  EXPECT_EQ(collect_stderr_tail(tail), "3；4；5；6；7；8；9；10");
}

}  // namespace
}  // namespace oxtaven::connect::app_server

namespace oxtaven::connect::app_server {
namespace {

// The stand-in's other modes, which the CLI probe and the exec fallback drive.
TEST(FakeCodexStandIn, VersionAndExecModes) {
  testing::FakeCodex fake("version codex-cli 9.9.9\nversion-exit 3\nexec-out answer\nexec-stderr warn\n");
  auto version = process::run(process::Command(testing::FakeCodex::executable()).arg("--version"));
  ASSERT_TRUE(version) << version.error();
  EXPECT_EQ(version->out, "codex-cli 9.9.9\n");
  EXPECT_EQ(version->status.code(), 3);

  process::RunOptions options;
  options.in = process::Stdio::Pipe;
  options.input = "prompt\n";
  auto exec = process::run(process::Command(testing::FakeCodex::executable()).args({"exec", "--json"}), options);
  ASSERT_TRUE(exec) << exec.error();
  EXPECT_EQ(exec->out, "answer\n");
  EXPECT_EQ(exec->err, "warn\n");
  EXPECT_TRUE(exec->status.success());
  const auto log = fake.log();
  EXPECT_NE(log.find("args exec --json\n"), std::string::npos) << log;
  EXPECT_NE(log.find("< prompt\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace oxtaven::connect::app_server
