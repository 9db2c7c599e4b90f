// The worker's control channel, in-process, and the worker mode of the real program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "base/encoding.h"
#include "base/files.h"
#include "base/process.h"
#include "support/codex_cli.h"
#include "support/loopback_socket.h"
#include "support/process_sweep.h"
#include "support/responses_stream.h"
#include "support/scoped_env.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "weixin/loop/loop_world.h"
#include "weixin/loop/message_loop.h"
#include "weixin/loop/status_changes.h"
#include "weixin/settings.h"
#include "weixin/worker/control_channel.h"
#include "weixin/worker/socket_io.h"
#include "weixin/worker/supervisor.h"
#include "weixin/worker_harness.h"

namespace oxtaven::connect::worker {
namespace {

// A serving thread on a temporary folder, as the worker runs it.
struct Channel {
  testing::TempDir dir;
  std::string secret = uuid_v4();
  StopFlag stop{false};
  std::atomic<bool> shutdown{false};
  StatusHolder holder{[] {
    WeixinConnectStatus s;
    s.state = "running";
    s.canStart = false;
    return s;
  }()};
  std::uint16_t port = 0;
  std::thread serving;

  explicit Channel(ControlTimings timings = fast()) {
    auto l = open_listener();
    EXPECT_TRUE(l.has_value());
    port = l->port;
    serving = std::thread(serve, *l, secret, account_key_digest("device-key"), std::ref(holder), std::ref(stop),
                          std::ref(shutdown), timings, -1);
    EXPECT_TRUE(write_private_file_atomic(dir / "endpoint.json", endpoint_to_json({port, secret})));
  }
  ~Channel() {
    shutdown.exchange(true);
    serving.join();
  }
  // Sends raw bytes and gives what came back before the worker closed.
  std::string raw(std::string_view bytes) {
    int fd = testing::connect_loopback(port);
    (void)write_all(fd, bytes);
    ::shutdown(fd, SHUT_WR);
    auto got = read_line(fd, 65536, std::chrono::steady_clock::now() + std::chrono::seconds(2));
    ::close(fd);
    return got ? *got : "";
  }
};

TEST(WorkerChannel, StatusAndStopAnswerWithTheHoldersStatus) {
  Channel c;
  auto r = request_at(c.dir.path(), "status", "device-key", fast());
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->status.state, "running");
  EXPECT_TRUE(r->account_matches);
  r = request_at(c.dir.path(), "status", "", fast());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->account_matches);
  EXPECT_FALSE(request_at(c.dir.path(), "status", "other-key", fast())->account_matches);
  EXPECT_FALSE(stop_requested(c.stop));

  auto stopped = request_at(c.dir.path(), "stop", "", fast());
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stop_requested(c.stop));
  EXPECT_EQ(stopped->status.state, "stopping");
  EXPECT_FALSE(stopped->status.canStart);
  EXPECT_EQ(request_at(c.dir.path(), "status", "", fast())->status.state, "stopping");
  // The window's own status and stop ask only a worker copy holding the lock, which this is not.
  EXPECT_FALSE(worker::status(c.dir.path()));
  EXPECT_FALSE(worker::stop(c.dir.path()));
}

// Every kind of status the worker shows, at its largest: the longest account id and peer id,
// counters at their top, and a foreign text far past the cut, all of control characters (six
// bytes each in JSON). The window's client reads each reply whole.
TEST(WorkerChannel, TheLargestReplyOfEachKindFitsWhatTheWindowReads) {
  const std::string huge(200000, '\x01');
  WeixinConnectConfig config;
  config.token = "bot-token";
  config.codexApiKey = "device-key";
  const std::string safe = safe_text(huge, config);
  const std::string peer(kMaxPeerIdBytes, '\x01');
  struct Kind {
    std::string name;
    std::string message;
  };
  const Kind kinds[] = {
      {"set up", StatusChange::set_up("a").message},
      {"ready", StatusChange::ready(false).message},
      {"poll failed", StatusChange::poll_failed(safe).message},
      {"expired", StatusChange::expired().message},
      {"malformed", StatusChange::malformed_message().message},
      {"stranger", StatusChange::stranger_ignored().message},
      {"no context token", StatusChange::no_context_token().message},
      {"notice failed", StatusChange::notice_failed(safe).message},
      {"processed", StatusChange::processed(peer).message},
      {"processing failed", StatusChange::processing_failed(peer, safe).message},
      {"final error", redacted_chain(ChainError(huge).context("app-server exited"), "bot-token", "device-key")},
  };
  Channel c;
  for (const auto& kind : kinds) {
    WeixinConnectStatus largest;
    largest.state = "retrying";
    largest.message = kind.message;
    largest.canStart = false;
    largest.accountId = std::string(kMaxAccountIdBytes, '\x01');
    largest.hasToken = true;
    largest.lastPeerId = peer;
    largest.lastMessageAtMs = std::numeric_limits<std::uint64_t>::max();
    largest.processedMessages = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(c.holder.with([&](WeixinConnectStatus& s) { s = largest; }));
    const std::size_t line = response_to_json({largest, true}).size() + 1;
    EXPECT_LE(line, kResponseLineLimit) << kind.name;
    auto r = request_at(c.dir.path(), "status", "device-key", fast());
    ASSERT_TRUE(r) << kind.name << ": " << r.error().full();
    EXPECT_EQ(r->status, largest) << kind.name;
  }
}

TEST(WorkerChannel, BadRequestsAreClosedWithoutAReply) {
  Channel c;
  auto line = [&](std::string secret, std::string action) {
    return request_to_json({std::move(secret), std::move(action), ""}) + "\n";
  };
  const std::string cases[] = {
      line(c.secret, "Stop"),
      line(c.secret, "STATUS"),
      line("wrong", "status"),
      line(c.secret.substr(1), "status"),
      "{\"secret\":\"" + c.secret + "\",\"action\":\"status\"}\n",  // no account_key
      "{\"action\":\"status\",\"account_key\":\"\"}\n",
      "not json\n",
      std::string(8193, ' '),
  };
  for (const auto& bytes : cases) EXPECT_EQ(c.raw(bytes), "") << bytes.substr(0, 80);
  EXPECT_FALSE(stop_requested(c.stop));
  // Serving goes on after each of them.
  EXPECT_NE(c.raw(line(c.secret, "status")), "");
}

// Connections that never finish their request: every other one sends a blank every 100 ms, the
// rest stay silent.
struct HeldConnections {
  std::vector<int> fds;
  std::atomic<bool> done{false};
  std::thread trickler;

  HeldConnections(std::uint16_t port, int count) {
    for (int i = 0; i < count; ++i) fds.push_back(testing::connect_loopback(port));
    trickler = std::thread([this] {
      while (!done.load()) {
        for (std::size_t i = 0; i < fds.size(); i += 2) (void)::send(fds[i], " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~HeldConnections() {
    done.exchange(true);
    trickler.join();
    for (int fd : fds) ::close(fd);
  }
  // Whether the worker has closed every one of them by `deadline`.
  bool all_closed_by(Clock::time_point deadline) const {
    for (int fd : fds) {
      for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char byte;
        ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
      }
    }
    return true;
  }
};

TEST(WorkerChannel, HeldConnectionsNeitherDelayStatusAndStopNorOutliveTheirDeadline) {
  ControlTimings production = fast();
  production.io = std::chrono::milliseconds(800);
  Channel c(production);
  HeldConnections held(c.port, 80);  // more than the worker serves at once
  const auto began = Clock::now();
  auto status = request_at(c.dir.path(), "status", "device-key", production);
  ASSERT_TRUE(status) << status.error().full();
  EXPECT_TRUE(status->account_matches);
  auto stopped = request_at(c.dir.path(), "stop", "", production);
  ASSERT_TRUE(stopped) << stopped.error().full();
  EXPECT_EQ(stopped->status.state, "stopping");
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
  // A byte now and then never stretches a request's one deadline.
  EXPECT_TRUE(held.all_closed_by(Clock::now() + std::chrono::seconds(5)));
}

// The process's descriptors used up to a soft limit of at most 256, until the end of the scope.
struct DescriptorsUsedUp {
  rlimit old{};
  std::vector<int> taken;
  DescriptorsUsedUp() {
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0;) taken.push_back(fd);
  }
  ~DescriptorsUsedUp() {
    for (int fd : taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
  }
};

TEST(WorkerChannel, ServingGoesOnAfterAnAcceptFoundNoDescriptor) {
  Channel c;
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  {
    DescriptorsUsedUp full;
    ASSERT_FALSE(full.taken.empty());
    sockaddr_in addr = testing::loopback_address(c.port);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the worker's accepts fail meanwhile
  }
  ASSERT_TRUE(write_all(client, request_to_json({c.secret, "status", ""}) + "\n"));
  auto line = read_line(client, 65536, Clock::now() + std::chrono::seconds(5));
  ::close(client);
  ASSERT_TRUE(line) << line.error();
  EXPECT_TRUE(strict_json::read<Response>(*line)) << *line;
  EXPECT_TRUE(request_at(c.dir.path(), "status", "", fast()));
}

TEST(WorkerChannel, APeerThatTricklesItsReplyCannotHoldTheWindow) {
  testing::TempDir dir;
  std::uint16_t port = 0;
  int listener = testing::listen_loopback(port);
  ASSERT_GE(listener, 0);
  ASSERT_TRUE(write_private_file_atomic(dir / "endpoint.json", endpoint_to_json({port, uuid_v4()})));
  std::atomic<bool> done{false};
  std::thread peer([&] {
    int conn = ::accept(listener, nullptr, nullptr);
    // A byte of a reply every 100 ms, never a line feed, for up to 10 s.
    for (int i = 0; i < 100 && !done.load(); ++i) {
      (void)::send(conn, "{", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(conn);
  });
  const auto began = Clock::now();
  auto r = request_at(dir.path(), "status", "", fast());
  const auto took = Clock::now() - began;
  done.exchange(true);
  peer.join();
  ::close(listener);
  EXPECT_FALSE(r);
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(WorkerChannel, OversizedEndpointIsRefusedBeforeConnecting) {
  testing::TempDir dir;
  ASSERT_TRUE(write_private_file_atomic(dir / "endpoint.json", std::string(4096, ' ')));
  auto r = request_at(dir.path(), "status", "", fast());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "微信连接状态文件无效");
  EXPECT_FALSE(request_at(dir.path() / "missing", "status", "", fast()));
}

TEST(WorkerChannel, LockIsExclusiveAndStopAndWaitGivesUpAtTheDeadline) {
  testing::TempDir dir;
  auto folder = dir / "a" / "weixin-worker";
  auto first = lock(folder);
  ASSERT_TRUE(first) << first.error().full();
  auto second = lock(folder);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().outer(), "微信连接已在运行或正在启动");
  auto waited = run_stop_and_wait(folder, fast());
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "微信连接尚未停止，请稍后重试。");
  first = lock(dir / "b");
  { auto released = std::move(*first); }
  EXPECT_TRUE(run_stop_and_wait(dir / "b", fast()));
}

// Settings the worker cannot serve: empty credentials, and an account id too long for every
// reply to carry it within what the window reads.
TEST(WorkerProcess, SettingsItCannotServeEndItAtOnceAndCreateNothing) {
  const std::pair<std::string, std::function<void(WeixinConnectSettings&)>> cases[] = {
      {"empty token", [](WeixinConnectSettings& s) { s.token = ""; }},
      {"account id past its limit", [](WeixinConnectSettings& s) { s.accountId = std::string(kMaxAccountIdBytes + 1, 'a'); }},
  };
  for (const auto& [name, change] : cases) {
    testing::TempDir home;
    auto s = ready_settings(home.path());
    change(s);
    auto w = Worker::start(home.path(), s);
    EXPECT_EQ(w.child.wait()->code(), 1) << name;
    EXPECT_FALSE(std::filesystem::exists(home / "Library")) << name;
  }
}

TEST(WorkerProcess, PublishesItsEndpointAnswersAMessageAndStops) {
  // The fakes live in this process; the worker reaches them through the inherited environment.
  connect::loop_test::LoopWorld world;
  world.play("handshake\n" + connect::loop_test::answering_turn("来自 Codex 的回答"));
  const auto& home = world.home;
  auto folder = worker_folder(home.path());
  auto w = Worker::start(home.path(), world.settings());
  ASSERT_TRUE(wait_for_file(folder / "endpoint.json"));
  EXPECT_EQ(std::filesystem::status(folder / "endpoint.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto endpoint_bytes = fs_ops::read_file(folder / "endpoint.json");

  auto r = request_at(folder, "status", world.settings().codexApiKey);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_TRUE(r->account_matches);
  EXPECT_EQ(r->status.accountId, "acc@im.bot");
  EXPECT_FALSE(r->status.canStart);

  world.ilink.inject_message(connect::loop_test::text_message("你好").dump());
  auto processed = [&] {
    auto r = request_at(folder, "status", "");
    return r ? r->status.processedMessages : 0u;
  };
  for (int i = 0; i < 2400 && processed() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  auto answered = request_at(folder, "status", "");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status.state, "running") << answered->status.message;
  EXPECT_EQ(answered->status.processedMessages, 1u) << answered->status.message;
  EXPECT_EQ(world.replies(), (std::vector<std::string>{"正在思考，请稍候…", "来自 Codex 的回答"}));

  auto second = Worker::start(home.path(), world.settings());
  EXPECT_EQ(second.child.wait()->code(), 1);
  EXPECT_EQ(fs_ops::read_file(folder / "endpoint.json"), endpoint_bytes);
  EXPECT_FALSE(lock(folder));

  EXPECT_EQ(request_at(folder, "stop", "")->status.state, "stopping");
  EXPECT_EQ(w.child.wait()->code(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "endpoint.json"));
  EXPECT_TRUE(lock(folder));
}

TEST(WorkerProcess, AStopThatCannotReachTheChannelEndsTheWorkerWithASignalAsAStopWould) {
  connect::loop_test::LoopWorld world;
  world.play("handshake\n");
  const auto folder = worker_folder(world.home.path());
  auto w = Worker::start(world.home.path(), world.settings(), worker_copy(folder));
  ASSERT_TRUE(wait_for_file(folder / "endpoint.json"));
  ASSERT_TRUE(runs_within_a_minute(folder)) << status_text(folder);

  // The channel out of the window's reach: the endpoint names a port that nobody serves.
  std::uint16_t closed = 0;
  ::close(testing::listen_loopback(closed));
  ASSERT_TRUE(write_private_file_atomic(folder / "endpoint.json", endpoint_to_json({closed, uuid_v4()})));
  ControlTimings patient = fast();
  patient.stop_deadline = std::chrono::seconds(20);
  EXPECT_TRUE(run_stop_and_wait(folder, patient));

  // It ended as a stop ends it: status 0, the endpoint removed, the lock free, Codex ended.
  EXPECT_EQ(w.child.wait()->code(), 0);
  EXPECT_FALSE(std::filesystem::exists(folder / "endpoint.json"));
  EXPECT_TRUE(lock(folder));
  const std::string log = world.codex->log();
  auto at = log.find("pid ");
  ASSERT_NE(at, std::string::npos) << log;
  const pid_t codex = std::atoi(log.c_str() + at + 4);
  ASSERT_GT(codex, 0);
  EXPECT_NE(::kill(codex, 0), 0) << "the Codex child outlived its worker";
}

// The worker with the real Codex tool as its app-server, started through each shape of its npm
// launcher: a launcher process with Codex as its child, or Codex in the launcher's place.
class WorkerWithCodex : public ::testing::TestWithParam<testing::CodexLauncher> {};

// The processes `marker` holds are the worker and the app-server's command in the shape it runs
// in: a launcher process and Codex, or Codex alone (and what Codex itself may start).
void expect_worker_and_codex(const std::string& marker, const testing::CodexCommand& codex) {
  const auto launchers = testing::processes_marked(marker, testing::CodexCommand::kLauncherComm);
  EXPECT_FALSE(testing::processes_marked(marker, "codex").empty()) << codex.how;
  EXPECT_EQ(launchers.size(), codex.processes() - 1) << codex.how;
  EXPECT_GE(testing::processes_marked(marker).size(), 1 + codex.processes()) << codex.how;
}

// In the middle of a turn whose model asked for a command (`sleep 300`, which Codex starts in a
// session of its own and leaves running past its wait): a stop over the channel and a stop by
// signal each end the worker, every process the app-server brought with it and the command, also
// when Codex itself is frozen at the stop so that its own clean-up cannot run.
TEST_P(WorkerWithCodex, AStoppedWorkerLeavesNothingOfItsCodexRunning) {
  testing::SilentServer server(testing::responses_command_stream("/bin/sleep 300"), "function_call_output");
  for (int round = 0; round < 4; ++round) {
    const bool by_signal = round % 2 == 1;
    const bool frozen = round >= 2;
    const std::string way = std::string(by_signal ? "SIGTERM" : "channel stop") + (frozen ? ", Codex frozen" : "");
    connect::loop_test::LoopWorld world;
    world.play("handshake\n");
    const auto folder = worker_folder(world.home.path());
    const auto codex = testing::codex_command(GetParam(), world.home.path());
    ASSERT_TRUE(codex) << codex.error();
    auto w = Worker::start(world.home.path(), commanding_settings(world, codex->program, server), kProgram, ";child_stop_grace=300;codex_stop_grace=1000");
    ASSERT_TRUE(wait_for_file(folder / "endpoint.json"));
    ASSERT_TRUE(runs_within_a_minute(folder)) << status_text(folder);
    const std::string marker = world.home.path().string();
    expect_worker_and_codex(marker, *codex);

    world.ilink.inject_message(connect::loop_test::text_message("你好").dump());
    for (int i = 0; i < 3000 && testing::processes_marked(marker, "sleep").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(testing::processes_marked(marker, "sleep").empty()) << way << ": Codex never ran the command";
    if (frozen) {
      for (pid_t codex : testing::processes_marked(marker, "codex")) ::kill(codex, SIGSTOP);
    }

    if (by_signal) ASSERT_EQ(::kill(w.child.pid(), SIGTERM), 0);
    else ASSERT_EQ(request_at(folder, "stop", "")->status.state, "stopping");
    EXPECT_EQ(w.child.wait()->code(), 0) << way;
    EXPECT_EQ(testing::marked_after(marker, std::chrono::seconds(10)), std::vector<pid_t>{}) << way;
    testing::end_processes_marked(marker);
  }
}

// The model starts a daemon (`setsid -f` forks, and the fork runs on in a session of its own
// while the command returns at once): it runs on while WeChat is on, and a stop over the channel
// or by signal ends it with the worker.
TEST_P(WorkerWithCodex, WhatTheModelDaemonizedRunsWhileWeChatIsOnAndEndsWithTheWorker) {
  testing::SilentServer server(
      testing::responses_command_stream("/usr/bin/setsid -f /bin/sh -c '/bin/sleep 300 & exec /bin/sleep 300'"),
      "function_call_output");
  for (int round = 0; round < 2; ++round) {
    const bool by_signal = round == 1;
    const std::string way = by_signal ? "SIGTERM" : "channel stop";
    CommandingWorker cw;
    cw.start(GetParam(), server);
    ASSERT_TRUE(cw.ran("sleep", 2)) << way << ": Codex never ran the command";
    // Its starter is long gone: the daemon is the worker's now, and runs on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(testing::processes_marked(cw.marker, "sleep").size(), 2u) << way;
    if (by_signal) ASSERT_EQ(::kill(cw.w->child.pid(), SIGTERM), 0);
    else ASSERT_EQ(request_at(cw.folder, "stop", "")->status.state, "stopping");
    EXPECT_EQ(cw.w->child.wait()->code(), 0) << way;
    EXPECT_EQ(testing::marked_after(cw.marker, std::chrono::seconds(10)), std::vector<pid_t>{}) << way;
  }
}

// A Python HTTP server that a model's command starts on a port the system picks, writing where it
// listens into `log`: a port picked beforehand and let go may be taken by another process before
// the server binds it.
std::string python_http_server(std::string_view log) {
  return "/usr/bin/python3 -u -m http.server 0 --bind 127.0.0.1 </dev/null >" + std::string(log) + " 2>&1";
}

// The port the server started by python_http_server says it listens on, once it has said so
// (0 when it has not within 30 seconds).
std::uint16_t served_port(const std::filesystem::path& log) {
  for (int i = 0; i < 1500; ++i) {
    const std::string text = fs_ops::read_file(log).value_or("");
    if (const auto at = text.find(" port "); at != std::string::npos) {
      const int port = std::atoi(text.c_str() + at + 6);
      if (port > 0 && port < 65536) return static_cast<std::uint16_t>(port);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// Whether an HTTP server on 127.0.0.1:`port` answers a request within five seconds.
bool http_answers(std::uint16_t port) {
  const int fd = testing::connect_loopback(port);
  if (fd < 0) return false;
  std::string got;
  if (write_all(fd, "GET / HTTP/1.0\r\n\r\n")) {
    auto line = read_line(fd, 4096, Clock::now() + std::chrono::seconds(5));
    if (line) got = *line;
  }
  ::close(fd);
  return got.starts_with("HTTP/1.0 200");
}

// The model starts a server that daemonizes (`setsid -f`) and a daemon this worker may not signal
// (as `sudo -b` leaves one: a test build takes the process for another user's), and the message
// is answered. A later message fails, by an error of the relay that Codex does not retry or by a
// turn past its deadline: the user is told, Codex is replaced, and the server still runs and
// answers. The WeChat stop then ends the server within the window's wait, and leaves the daemon
// it may not signal.
TEST_P(WorkerWithCodex, WhatTheModelStartedOutlivesAFailedMessageAndEndsWithWeChat) {
  testing::ScopedEnv refused("OXTAVEN_TEST_UNSIGNALLABLE", "OXTAVEN_NOT_OURS=1");
  const std::string failing = "再来一次";
  for (const bool relay_error : {true, false}) {
    const std::string way = relay_error ? "relay error" : "turn past its deadline";
    // Every request of the failing message (its turn, then the fallback's) carries its text.
    testing::SilentServer server([&, relay_error](std::string_view body) -> std::optional<std::string> {
      if (body.find(failing) != std::string_view::npos) {
        if (!relay_error) return std::nullopt;
        return testing::http_reply("400 Bad Request", "application/json",
                                   R"({"error":{"message":"model refused","type":"invalid_request_error"}})");
      }
      if (body.find("function_call_output") != std::string_view::npos)
        return testing::http_reply("200 OK", "text/event-stream", testing::responses_answer_stream("已启动"));
      return testing::http_reply(
          "200 OK", "text/event-stream",
          testing::responses_command_stream(
              "/usr/bin/setsid -f " + python_http_server("server.log") +
              "; /usr/bin/env OXTAVEN_NOT_OURS=1 /usr/bin/setsid -f "
              "/bin/sleep 300 </dev/null >/dev/null 2>&1"));
    });
    CommandingWorker cw;
    // A turn deadline the first message keeps on a crowded machine; the fallback gives up soon.
    cw.start(GetParam(), server, ";turn_deadline=30000;exec_timeout=5000", worker_copy(cw.folder));
    auto replied = [&](std::string_view start) {
      for (int i = 0; i < 4500; ++i) {
        for (const auto& text : cw.world.replies())
          if (text.starts_with(start)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return false;
    };
    ASSERT_TRUE(replied("已启动")) << way << ": " << status_text(cw.folder);
    ASSERT_TRUE(cw.ran("python3")) << way << ": " << fs_ops::read_file(cw.world.home / "server.log").value_or("no log");
    ASSERT_TRUE(cw.ran("sleep")) << way;
    const std::uint16_t port = served_port(cw.world.home / "server.log");
    ASSERT_NE(port, 0) << way << ": " << fs_ops::read_file(cw.world.home / "server.log").value_or("no log");
    bool answering = false;
    for (int i = 0; i < 1500 && !(answering = http_answers(port)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(answering) << way << ": the server never answered";

    cw.world.ilink.inject_message(connect::loop_test::text_message(failing, 2).dump());
    ASSERT_TRUE(replied("这次处理没有完成：")) << way << ": " << status_text(cw.folder);
    EXPECT_TRUE(http_answers(port)) << way << ": a failed message ended what the model started";
    EXPECT_EQ(status_text(cw.folder).substr(0, 8), "running:") << way;

    // The window's stop, with its own wait.
    const auto began = Clock::now();
    EXPECT_TRUE(run_stop_and_wait(cw.folder, ControlTimings{})) << way;
    EXPECT_LT(Clock::now() - began, ControlTimings{}.stop_deadline) << way;
    EXPECT_EQ(cw.w->child.wait()->code(), 0) << way;
    bool ended = false;
    for (int i = 0; i < 500 && !(ended = testing::processes_marked(cw.marker, "python3").empty()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ended) << way << ": the server outlived the WeChat stop";
    EXPECT_EQ(testing::processes_marked(cw.marker, "sleep").size(), 1u) << way << ": the daemon it may not signal";
  }
}

// The app-server's turn fails at once (an error of the relay), and the `exec` fallback's model
// runs a command that starts a server with setsid, a daemon whose starter waits 1.5 s until it is
// up (as `pg_ctl start` does) and a `set -m` job, and that lingers 1.5 s more: the runner's looks
// see all of them while the command runs. The fallback then hits its deadline. Its stop leaves
// what the command left in sessions of their own, as the app-server path does; the WeChat stop
// ends it all.
TEST_P(WorkerWithCodex, WhatTheFallbacksCommandLeftOutlivesItsDeadlineAndEndsWithWeChat) {
  const std::string command =
      "/usr/bin/setsid " + python_http_server("server.log") +
      " & /usr/bin/setsid /bin/sh -c '/bin/sleep 1.5; : >ready; exec "
      "/bin/sleep 301' </dev/null >/dev/null 2>&1 & while [ ! -e ready ]; do /bin/sleep 0.02; done; set -m; "
      "/bin/sleep 302 </dev/null >/dev/null 2>&1 & /bin/sleep 1.5";
  std::atomic<int> turns{0};
  testing::SilentServer server([&](std::string_view body) -> std::optional<std::string> {
    if (body.find("function_call_output") != std::string_view::npos) return std::nullopt;
    // The message's first turn is the app-server's; what else Codex asks gets the command too.
    if (body.find("你好") != std::string_view::npos && turns++ == 0)
      return testing::http_reply("400 Bad Request", "application/json",
                                 R"({"error":{"message":"model refused","type":"invalid_request_error"}})");
    return testing::http_reply("200 OK", "text/event-stream", testing::responses_command_stream(command));
  });
  CommandingWorker cw;
  // Long enough for the fallback's Codex to start and run the command on a crowded machine.
  cw.start(GetParam(), server, ";exec_timeout=20000");
  bool failed = false;
  for (int i = 0; i < 3000 && !failed; ++i) {
    for (const auto& text : cw.world.replies()) failed = failed || text.starts_with("这次处理没有完成：");
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(failed) << status_text(cw.folder);
  const std::uint16_t port = served_port(cw.world.home / "server.log");
  EXPECT_TRUE(port != 0 && http_answers(port)) << "the fallback's stop ended the server: "
                                  << fs_ops::read_file(cw.world.home / "server.log").value_or("no log");
  EXPECT_EQ(running_with(cw.marker, "301"), 1u) << "the daemon whose starter waited for it";
  EXPECT_EQ(running_with(cw.marker, "302"), 1u) << "the job left in the command's session";

  ASSERT_EQ(request_at(cw.folder, "stop", "")->status.state, "stopping");
  EXPECT_EQ(cw.w->child.wait()->code(), 0);
  EXPECT_EQ(testing::marked_after(cw.marker, std::chrono::seconds(10)), std::vector<pid_t>{});
}

// The processor time (clock ticks) the keeper of orphans of worker `pid` has used.
long keeper_ticks(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    const pid_t tid = std::atoi(task.path().filename().c_str());
    if (testing::read_proc_file(pid, ("task/" + std::to_string(tid) + "/comm").c_str()) != "orphan-keeper\n") continue;
    const std::string stat = testing::read_proc_file(pid, ("task/" + std::to_string(tid) + "/stat").c_str());
    std::istringstream fields(stat.substr(stat.rfind(") ") + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::atol(field.c_str());
      if (i == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
  }
  return -1;
}

// A thousand background commands the model ran, each handed to the worker when the command's
// shell returned: none is left a zombie, and the keeper's processor time does not grow with them
// while WeChat stays on (measured and reported, not timed).
TEST_P(WorkerWithCodex, AThousandBackgroundCommandsLeaveNoZombieAndTheKeeperIdle) {
  testing::SilentServer server(
      testing::responses_command_stream(
          "i=0; while [ $i -lt 1000 ]; do /bin/sleep 0.2 & i=$((i+1)); done; /bin/sleep 1 & exec /bin/sleep 2"),
      "function_call_output");
  CommandingWorker cw;
  cw.start(GetParam(), server);
  ASSERT_TRUE(cw.ran("sleep")) << "Codex never ran the command";
  const pid_t worker = cw.w->child.pid();
  const long at_start = keeper_ticks(worker);
  // The command ends within seconds, and every sleep it left soon after.
  for (int i = 0; i < 3000 && !testing::processes_marked(cw.marker, "sleep").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int zombies = zombie_children_of(worker);
  for (int i = 0; i < 1000 && zombies > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    zombies = zombie_children_of(worker);
  }
  EXPECT_EQ(zombies, 0) << "background commands left as zombies of the worker";
  const long before = keeper_ticks(worker);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const long after = keeper_ticks(worker);
  std::printf("keeper of orphans: %ld clock ticks while 1,000 background commands ended, %ld in the 5 s after\n",
              before - at_start, after - before);
  ::testing::Test::RecordProperty("keeper_ticks_5s", std::to_string(after - before));
  EXPECT_GE(before, 0) << "no keeper thread";
  ASSERT_EQ(request_at(cw.folder, "stop", "")->status.state, "stopping");
  EXPECT_EQ(cw.w->child.wait()->code(), 0);
}

TEST(WorkerProcess, KilledWorkerLeavesAStaleEndpointThatStopAndWaitSurvives) {
  testing::TempDir home;
  auto folder = worker_folder(home.path());
  auto w = Worker::start(home.path(), ready_settings(home.path()));
  ASSERT_TRUE(wait_for_file(folder / "endpoint.json"));
  ASSERT_TRUE(w.child.kill());
  (void)w.child.wait();
  EXPECT_TRUE(std::filesystem::exists(folder / "endpoint.json"));
  EXPECT_FALSE(request_at(folder, "status", "", fast()));
  EXPECT_TRUE(run_stop_and_wait(folder, fast()));
}

INSTANTIATE_TEST_SUITE_P(Launchers, WorkerWithCodex, ::testing::ValuesIn(testing::kCodexLaunchers),
                         testing::CodexLauncherName{});

}  // namespace
}  // namespace oxtaven::connect::worker
