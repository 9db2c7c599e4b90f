// The window's reach of its worker: through another user's connect flood, past a port that
// changes hands between the window's checks and its connect, and without the main thread ever
// waiting for a worker that does not answer. This binary plays the worker, the flood and the
// foreign listener (see fake_worker.h).
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "base/process.h"
#include "weixin/commands/fake_worker.h"
#include "weixin/worker/worker_start.h"

#include "weixin/commands/commands_fixture.h"

namespace oxtaven::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class WorkerReach : public WeixinCommandsTest {
 protected:
  WorkerReach() {
    linked.token = "bot-token";
    linked.accountId = "bot@im.bot";
    linked.codexApiKey = "device-token";
    linked.codexPath = script("codex", "echo codex-cli 1.0").string();
    save(linked);
  }
  ~WorkerReach() override { connect::worker::set_before_connect_hook({}); }

  static std::uint16_t worker_port() {
    auto endpoint = connect::worker::read_endpoint(connect::worker::worker_dir());
    EXPECT_TRUE(endpoint);
    return endpoint ? endpoint->port : 0;
  }
  static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    for (auto end = Clock::now() + limit; !done() && Clock::now() < end;) std::this_thread::sleep_for(20ms);
    return done();
  }
  // A worker copy started by hand with the linked settings, as a start spawns one.
  process::Child spawn_worker() {
    auto child = process::spawn(process::Command(own_copy("worker-manual")).arg(connect::worker::kWorkerFlag),
                                {process::Stdio::Pipe, process::Stdio::Null, process::Stdio::Null});
    EXPECT_TRUE(child) << child.error();
    auto input = connect::settings_to_compact_json(linked);
    EXPECT_EQ(process::write_quietly(child->stdin_pipe().get(), input.data(), input.size()),
              static_cast<ssize_t>(input.size()));
    child->stdin_pipe().reset();
    EXPECT_TRUE(wait_until([] { return std::filesystem::exists(connect::worker::worker_dir() / "endpoint.json"); }));
    return std::move(*child);
  }

  connect::WeixinConnectSettings linked;
};

TEST_F(WorkerReach, ThroughAnotherUsersFloodStatusIsTheWorkersOrNoneAndStopEndsTheWorker) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
  auto started = call("weixin_connect_start");
  ASSERT_TRUE(started.ok) << started;
  auto exe = platform::running_executable();
  ASSERT_TRUE(exe);
  auto flood = Peer::start(as_nobody(process::Command(*exe).arg(kFloodFlag).arg(std::to_string(worker_port()))));
  ASSERT_TRUE(flood);

  int reached = 0;
  for (int i = 0; i < 10; ++i) {
    auto got = call("weixin_connect_status");
    ASSERT_TRUE(got.ok) << got;
    auto status = nlohmann::json::parse(got.text);
    if (status["state"] == "running") {
      // The worker's own answer.
      EXPECT_EQ(status["accountId"], "bot@im.bot") << got.text;
      ++reached;
    } else {
      // The window's own: the worker could not be reached.
      EXPECT_EQ(status["state"], "stopped") << got.text;
      EXPECT_EQ(status["accountId"], "") << got.text;
    }
  }
  // Reached or not, the stop ends the worker: over its channel, or else with a signal.
  auto stopped = call("weixin_connect_stop");
  EXPECT_TRUE(stopped.ok) << stopped;
  EXPECT_TRUE(wait_until([] { return !worker_lives(); })) << "the worker outlived its stop";
  EXPECT_FALSE(std::filesystem::exists(connect::worker::worker_dir() / "endpoint.json"));
  EXPECT_EQ(flood->finish(), "");
  std::cout << "status requests that reached the worker through the flood: " << reached << " of 10\n";
}

TEST_F(WorkerReach, APortTakenBetweenTheCheckAndTheConnectIsSentNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
  auto worker = spawn_worker();
  const auto port = worker_port();
  auto exe = platform::running_executable();
  ASSERT_TRUE(exe);
  std::optional<Peer> foreign;
  bool hooked = false;
  // Right after the window found our worker on the port, the worker dies and another user takes
  // the port.
  connect::worker::set_before_connect_hook([&] {
    if (std::exchange(hooked, true)) return;
    (void)worker.kill();
    (void)worker.wait();
    foreign = Peer::start(
        as_nobody(process::Command(*exe).arg(kForeignListenerFlag).arg(std::to_string(port))));
  });
  auto got = call("weixin_connect_status");
  ASSERT_TRUE(hooked);
  ASSERT_TRUE(foreign) << "the other user could not take the port";
  ASSERT_EQ(foreign->first_line, std::to_string(port));
  // Its "running" is never shown, and it never saw the secret or the account's digest.
  EXPECT_EQ(nlohmann::json::parse(got.text)["state"], "stopped") << got.text;
  EXPECT_EQ(foreign->finish(), "");
}

// The kernel lets another user listen on the worker's port number at any other address, IPv4 or
// IPv6, beside the worker's 127.0.0.1; none of those ever gets a connection to 127.0.0.1. They
// neither hide the running worker from the page nor make a start take it for gone and end it.
TEST_F(WorkerReach, AnotherUsersListenersOnOtherAddressesOfThePortNeitherHideNorEndTheWorker) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can run a process as another user";
  auto started = call("weixin_connect_start");
  ASSERT_TRUE(started.ok) << started;
  const auto port = std::to_string(worker_port());
  auto exe = platform::running_executable();
  ASSERT_TRUE(exe);
  const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool ipv6 = probe >= 0;
  if (ipv6) ::close(probe);
  struct Beside {
    const char* address;
    bool v6;
  };
  // Another loopback address, IPv6 loopback, IPv6 any (IPv6 only: a dual-stack one could not
  // bind beside the worker), and another IPv4 loopback address through a mapped IPv6 socket.
  const Beside beside[] = {{"127.0.0.2", false}, {"::1", true}, {"::", true}, {"::ffff:127.0.0.2", true}};
  for (const auto& [address, v6] : beside) {
    if (v6 && !ipv6) continue;
    auto other = Peer::start(as_nobody(process::Command(*exe).arg(kForeignListenerFlag).arg(port).arg(address)));
    ASSERT_TRUE(other) << address << " could not be taken";
    ASSERT_EQ(other->first_line, port) << address;
    for (int i = 0; i < 3; ++i) {
      auto got = call("weixin_connect_status");
      EXPECT_EQ(nlohmann::json::parse(got.text)["state"], "running") << address << ": " << got.text;
    }
    // The start finds the worker running at once and adopts it.
    auto again = call("weixin_connect_start");
    ASSERT_TRUE(again.ok) << address << ": " << again;
    EXPECT_EQ(nlohmann::json::parse(again.text)["state"], "running") << address << ": " << again.text;
    EXPECT_TRUE(worker_lives()) << address;
    EXPECT_EQ(std::to_string(worker_port()), port) << address;
    EXPECT_EQ(other->finish(), "") << address;
  }
}

TEST_F(WorkerReach, StatusStopAndSettingsNeverHoldTheMainThreadWhileTheWorkerStalls) {
  ScopedEnv stall("FAKE_WORKER_SCRIPT", "stall");
  auto worker = spawn_worker();
  auto held_settings = connect::settings_file_lock();  // the settings wait as well
  ASSERT_TRUE(held_settings) << held_settings.error();

  const auto within = 100ms;
  const char* names[] = {"weixin_connect_status", "weixin_connect_stop", "weixin_connect_settings"};
  std::vector<std::shared_ptr<DispatcherHarness::Pending>> waiting;
  for (const char* name : names) {
    auto before = Clock::now();
    waiting.push_back(harness.start(name));
    EXPECT_LT(Clock::now() - before, within) << name;
  }
  auto before = Clock::now();
  auto answered = call("default_gateway_base_url");
  EXPECT_LT(Clock::now() - before, within);
  EXPECT_TRUE(answered.ok) << answered;
  for (const auto& w : waiting) {
    std::lock_guard lock(w->mutex);
    EXPECT_EQ(w->outcome.answers, 0) << w->outcome;
  }

  { auto released = std::move(*held_settings); }
  auto status = DispatcherHarness::wait(waiting[0]);
  ASSERT_TRUE(status.ok) << status;
  EXPECT_NE(nlohmann::json::parse(status.text)["state"], "running");
  auto stopped = DispatcherHarness::wait(waiting[1]);
  ASSERT_TRUE(stopped.ok) << stopped;
  EXPECT_EQ(nlohmann::json::parse(stopped.text)["state"], "stopped") << stopped.text;
  EXPECT_EQ(DispatcherHarness::wait(waiting[2]).text,
            R"({"enabled":false,"baseUrl":"https://ilinkai.weixin.qq.com","routeTag":"","hasToken":true})");
  // The worker that never answered was ended with a signal, and went as a stop ends it.
  auto exited = worker.wait();
  ASSERT_TRUE(exited);
  EXPECT_EQ(exited->code(), 0);
  EXPECT_FALSE(std::filesystem::exists(connect::worker::worker_dir() / "endpoint.json"));
  EXPECT_FALSE(worker_lives());
}

}  // namespace
}  // namespace oxtaven::testing
