// The helper daemon as a process: HOME in a temporary folder, the stand-in networksetup and
// scutil, the real curl against its server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/process.h"
#include "base/tools.h"
#include "locale_proxy/agent_settings.h"
#include "locale_proxy/daemon/sync_child.h"
#include "locale_proxy/helper_address.h"
#include "locale_proxy/network_settings.h"
#include "locale_proxy/proxy_state.h"
#include "platform/listening_socket.h"
#include "platform/system_preferences.h"
#include "support/descriptor_limit.h"
#include "support/loopback_socket.h"
#include "support/process_sweep.h"
#include "support/http_text_server.h"
#include "support/scoped_env.h"
#include "support/stand_in_tools.h"
#include "support/temp_dir.h"

namespace oxtaven::locale_helper {
namespace {

using namespace std::chrono_literals;
using system_locale_proxy::AutoProxy;
using testing::ScopedEnv;

std::uint16_t free_port() {
  std::uint16_t port = 0;
  ::close(testing::listen_loopback(port));
  return port;
}

template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 30s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

class DaemonTest : public ::testing::Test {
 protected:
  process::Command daemon_command(const std::filesystem::path& program = OXTAVEN_LOCALE_HELPER) const {
    process::Command command(program);
    command.env("HOME", home_.path().string())
        .env(tools::kTestToolsVariable, tools::overrides_text())
        .env("OXTAVEN_NETWORKSETUP_STATE", state_.string())
        .env(platform::kTestPreferencesVariable,
             (std::filesystem::path(OXTAVEN_TEST_FIXTURES) / "network_preferences/preferences.plist").string())
        .env(macos_proxy_runtime::kTestHelperPortVariable, std::to_string(port_));
    return command;
  }
  std::string services_state() const { return fs_ops::read_file(state_).value_or(""); }
  std::string curl(const std::string& url, int max_seconds = 15) const {
    process::Command c("/usr/bin/curl");
    c.args({"--silent", "--fail", "--noproxy", "*", "--max-time"}).arg(std::to_string(max_seconds)).arg(url);
    auto out = process::run(c);
    return out && out->status.success() ? out->out : "<failed>";
  }

  testing::TempDir home_;
  std::filesystem::path folder_ = app_identifier_dir(home_.path());
  std::filesystem::path state_ = home_ / "services.tsv";
  std::uint16_t port_ = free_port();
  ScopedEnv port_env_{macos_proxy_runtime::kTestHelperPortVariable, std::to_string(port_)};
  testing::StandInTools tools_;
  ScopedEnv state_env_{"OXTAVEN_NETWORKSETUP_STATE", state_.string()};
  testing::HttpTextServer pac_server_;
};

TEST_F(DaemonTest, KeepsServicesOnTheWrappedPacAndGivesThemBack) {
  pac_server_.route("/user.pac", {200, "function FindProxyForURL(url, host) { return \"DIRECT\"; }\n"});
  const std::string original_state = "Wi-Fi\t1\t(null)\tNo\n"
                                     "Ethernet\t1\t" + pac_server_.url("/user.pac") + "\tYes\n"
                                     "Bridge\t0\thttp://old.example/x.pac\tNo\n";
  std::ofstream(state_) << original_state;
  auto daemon = process::spawn(daemon_command(), {process::Stdio::Null, process::Stdio::Null, process::Stdio::Null});
  ASSERT_TRUE(daemon) << daemon.error();
  ASSERT_TRUE(eventually([&] { return macos_proxy_runtime::helper_ready_at(port_); }));

  ASSERT_TRUE(system_locale_proxy::write_agent_file(folder_, "gw.test", true, true));
  const std::string prefix = macos_proxy_runtime::local_prefix();
  auto all_wrapped = [&] {
    auto state = services_state();
    std::size_t n = 0;
    for (std::size_t at = 0; (at = state.find("\t" + prefix, at)) != std::string::npos; ++at) ++n;
    return n == 3 && state.find("\tNo\n") == std::string::npos;
  };
  ASSERT_TRUE(eventually(all_wrapped)) << services_state();

  system_locale_proxy::MacNetworkSettings settings;
  auto wifi = settings.auto_proxy("Wi-Fi").value();
  std::string digest = wifi.url->substr(prefix.size(), 64);
  EXPECT_EQ(curl(*wifi.url), fs_ops::read_file(folder_ / ("locale-" + digest + ".pac")).value());
  EXPECT_NE(curl(*wifi.url).find("PROXY 127.0.0.1:7890"), std::string::npos);  // Wi-Fi's manual proxies
  EXPECT_EQ(curl(macos_proxy_runtime::original_pac_url(digest)),
            fs_ops::read_file(folder_ / ("original-" + digest + ".pac")).value());
  EXPECT_EQ(curl("http://127.0.0.1:" + std::to_string(port_) + "/health"),
            macos_proxy_runtime::identity_answer(::getuid()));

  // A second daemon finds ours serving and leaves at once.
  auto second = process::run(daemon_command(), {.timeout = 30s});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status.code(), 0);
  EXPECT_EQ(second->err, "");

  ASSERT_TRUE(system_locale_proxy::write_agent_file(folder_, "gw.test", false, false));
  // Wi-Fi had no URL: its automatic proxy goes off and our URL stays in the system, unused.
  auto given_back = [&] {
    return settings.auto_proxy("Wi-Fi").value() == AutoProxy{wifi.url, false} &&
           settings.auto_proxy("Ethernet").value() == AutoProxy{pac_server_.url("/user.pac"), true} &&
           settings.auto_proxy("Bridge").value() == AutoProxy{"http://old.example/x.pac", false};
  };
  ASSERT_TRUE(eventually(given_back)) << services_state();
  // Every pair is pruned but the one a service still names.
  auto only_wifi_pair_left = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) {
      if (e.path().extension() == ".pac") names.insert(e.path().filename().string());
    }
    return names == std::set<std::string>{"locale-" + digest + ".pac", "original-" + digest + ".pac"};
  };
  EXPECT_TRUE(eventually(only_wifi_pair_left));
}

TEST_F(DaemonTest, CannotStart) {
  // Another program holds the port and does not answer as our helper.
  std::uint16_t port = port_;
  int holder = testing::listen_loopback(port);
  ASSERT_GE(holder, 0);
  auto busy = process::run(daemon_command(), {.timeout = 10s});
  ::close(holder);
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status.code(), 1);
  EXPECT_EQ(busy->err, "Oxtaven locale helper could not start\n");

  auto command = daemon_command();
  command.env_remove("HOME");
  auto no_home = process::run(command, {.timeout = 10s});
  ASSERT_TRUE(no_home);
  EXPECT_EQ(no_home->status.code(), 1);
  EXPECT_EQ(no_home->err, "Oxtaven locale helper could not start\n");
}

// The daemon alone in a folder of its own, with what the test puts beside it.
std::filesystem::path lone_daemon(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto copy = folder / "oxtaven-locale-helper";
  std::filesystem::copy_file(OXTAVEN_LOCALE_HELPER, copy);
  return copy;
}

std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body, unsigned mode = 0755) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
  return path;
}

// A daemon that could not run its sync program would answer as ready and keep nothing in step:
// it refuses to start instead, says why, records it where a run's outcome is read, and its port
// never answers.
TEST_F(DaemonTest, RefusesToStartWithoutASyncProgramThatRuns) {
  ASSERT_TRUE(system_locale_proxy::write_agent_file(folder_, "gw.test", true, true));
  struct Case {
    std::string name;
    std::optional<std::string> sync;  // the script beside the daemon, if any
    unsigned mode;
    std::string why;
  };
  const Case cases[] = {
      {"missing", std::nullopt, 0, "No such file or directory"},
      {"not executable", "exit 2", 0644, "Permission denied"},
      {"cannot load", "exit 127", 0755, "exit status: 127"},
      {"does not answer as the sync program", "exit 0", 0755, "exit status: 0"},
  };
  for (const auto& c : cases) {
    testing::TempDir bundle;
    const auto daemon = lone_daemon(bundle.path());
    if (c.sync) write_script(bundle / std::string(kSyncProgramName), *c.sync, c.mode);
    std::filesystem::remove(folder_ / macos_proxy_runtime::kStatusFileName);

    auto out = process::run(daemon_command(daemon), {.timeout = 30s});
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->status.code(), 1) << c.name;
    const std::string first = "Oxtaven locale helper could not start\n" + std::string(kSyncCannotStart);
    EXPECT_TRUE(out->err.starts_with(first)) << c.name << ": " << out->err;
    EXPECT_NE(out->err.find(c.why), std::string::npos) << c.name << ": " << out->err;
    EXPECT_FALSE(macos_proxy_runtime::helper_ready_at(port_)) << c.name;
    auto record = nlohmann::json::parse(fs_ops::read_file(folder_ / macos_proxy_runtime::kStatusFileName).value_or("null"));
    EXPECT_TRUE(record.is_object() && record["failed"].get<std::string>().starts_with(kSyncCannotStart))
        << c.name << ": " << record.dump();
  }
}

// A reconciliation that hangs on scutil, which has started a helper of its own in a session of its
// own: the run's deadline ends the sync program, the tool and the tool's helper alike.
TEST_F(DaemonTest, ASyncRunEndedByItsDeadlineLeavesNoToolBehind) {
  testing::TempDir bin;
  // A copy of sleep inside the folder, so that whatever is left names the folder.
  std::filesystem::copy_file("/bin/sleep", bin / "sleep");
  const std::string sleep = (bin / "sleep").string();
  const auto scutil = write_script(bin / "scutil", "/usr/bin/setsid " + sleep + " 300 &\ntrap '' TERM\n" + sleep + " 300\n");
  tools_.replace(tools::Tool::Scutil, scutil);
  ScopedEnv overrides{tools::kTestToolsVariable, tools::overrides_text()};
  ScopedEnv timings{"OXTAVEN_TEST_TIMINGS", "sync_run_limit=1500;child_stop_grace=300"};
  const auto program = std::filesystem::path(OXTAVEN_LOCALE_HELPER).parent_path() / std::string(kSyncProgramName);

  for (int round = 0; round < 3; ++round) {
    auto run = sync_in_child(program, "gw.test", false);
    EXPECT_EQ(run.outcome, SyncRun::Outcome::Failed) << round;
    EXPECT_EQ(run.text, "中文网络同步程序超时，已被结束") << round;
    EXPECT_EQ(testing::marked_after(bin.path().string(), 2s), std::vector<pid_t>{}) << round;
    testing::end_processes_marked(bin.path().string());
  }
}

// Runs that fail or crash are recorded in the status file and the daemon goes on serving; once
// its sync program cannot start any more, it ends rather than answer as ready with nothing kept
// in step.
TEST_F(DaemonTest, FailedAndCrashedRunsAreRecordedAndASyncProgramGoneEndsTheDaemon) {
  testing::TempDir bundle;
  const auto daemon = lone_daemon(bundle.path());
  const auto behaviour = bundle / "behaviour";
  std::ofstream(behaviour) << "crash";
  const auto sync = write_script(bundle / std::string(kSyncProgramName),
                                 "[ $# -eq 0 ] && exit 2\n"
                                 "case $(cat '" + behaviour.string() + "') in\n"
                                 "  crash) ulimit -c 0; kill -SEGV $$ ;;\n"
                                 "  fail) echo '无法读取网络设置' >&2; exit 1 ;;\n"
                                 "esac\n"
                                 "exit 0");
  auto ended = std::async(std::launch::async, [&] { return process::run(daemon_command(daemon), {.timeout = 60s}); });
  ASSERT_TRUE(eventually([&] { return macos_proxy_runtime::helper_ready_at(port_); }));
  auto recorded = [&] {
    auto bytes = fs_ops::read_file(folder_ / macos_proxy_runtime::kStatusFileName);
    if (!bytes) return std::string();
    auto record = nlohmann::json::parse(*bytes, nullptr, false);
    return record.is_object() && record["failed"].is_string() ? record["failed"].get<std::string>() : std::string();
  };

  ASSERT_TRUE(system_locale_proxy::write_agent_file(folder_, "gw.test", true, true));
  EXPECT_TRUE(eventually([&] { return recorded().starts_with("中文网络同步程序异常结束：signal: 11 (SIGSEGV)"); }))
      << recorded();
  std::ofstream(behaviour) << "fail";
  ASSERT_TRUE(system_locale_proxy::write_agent_file(folder_, "gw2.test", true, true));
  EXPECT_TRUE(eventually([&] { return recorded() == "无法读取网络设置"; })) << recorded();
  EXPECT_TRUE(macos_proxy_runtime::helper_ready_at(port_));

  std::filesystem::remove(sync);
  ASSERT_TRUE(system_locale_proxy::write_agent_file(folder_, "gw.test", true, true));
  ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
  auto out = ended.get();
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->status.code(), 1);
  EXPECT_TRUE(out->err.starts_with("Oxtaven locale helper cannot reconcile any more\n" + std::string(kSyncCannotStart)))
      << out->err;
  EXPECT_TRUE(recorded().starts_with(kSyncCannotStart)) << recorded();
  EXPECT_FALSE(macos_proxy_runtime::helper_ready_at(port_));
}

// What the daemon adopted (here what a crashed sync program daemonized) ends with the daemon's
// stop by SIGTERM or SIGINT, and the daemon still ends by that signal.
TEST_F(DaemonTest, AStopSignalEndsWhatTheDaemonAdopted) {
  for (int signal : {SIGTERM, SIGINT}) {
    testing::TempDir bundle;
    const auto daemon = lone_daemon(bundle.path());
    std::filesystem::copy_file("/bin/sleep", bundle / "sleep");
    write_script(bundle / std::string(kSyncProgramName),
                 "[ $# -eq 0 ] && exit 2\n/usr/bin/setsid -f '" + (bundle / "sleep").string() +
                     "' 300 </dev/null >/dev/null 2>&1\nulimit -c 0; kill -SEGV $$");
    auto child = process::spawn(daemon_command(daemon), {process::Stdio::Null, process::Stdio::Null, process::Stdio::Null});
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(eventually([&] { return macos_proxy_runtime::helper_ready_at(port_); }));
    ASSERT_TRUE(system_locale_proxy::write_agent_file(folder_, "gw.test", true, true));
    ASSERT_TRUE(eventually([&] { return !testing::processes_marked(bundle.path().string(), "sleep").empty(); }));

    ASSERT_EQ(::kill(child->pid(), signal), 0);
    auto ended = child->wait_for(20s);
    ASSERT_TRUE(ended && *ended) << signal;
    EXPECT_EQ((*ended)->signal(), signal);
    EXPECT_EQ(testing::marked_after(bundle.path().string(), 2s), std::vector<pid_t>{}) << signal;
    testing::end_processes_marked(bundle.path().string());
  }
}

// Connections on the listener at 127.0.0.1:`port` that its server has not accepted yet.
unsigned accept_queue(std::uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues;
    fields >> slot >> address >> remote >> state >> queues;
    if (address == local && state == "0A") return static_cast<unsigned>(std::stoul(queues.substr(9), nullptr, 16));
  }
  return 0;
}

// Under a soft limit of 256 descriptors, with the relay on and 300 silent connections held, the
// daemon still answers the readiness probe at once; and having reconciled, it holds none of the
// reconciliation's libraries.
TEST_F(DaemonTest, ServesPastItsDescriptorLimitAndStaysLean) {
  std::ofstream(state_) << "Wi-Fi\t1\t(null)\tNo\n";
  ASSERT_TRUE(system_locale_proxy::write_agent_file(folder_, "gw.test", true, true));
  testing::ScopedDescriptorLimit room(1024, /*at_least=*/true);  // for the 300 held here
  if (room.soft().value_or(0) < 1024) GTEST_SKIP() << "the hard descriptor limit is below 1024";
  auto daemon = [&] {
    testing::ScopedDescriptorLimit low(256);
    return process::spawn(daemon_command(), {process::Stdio::Null, process::Stdio::Null, process::Stdio::Null});
  }();
  ASSERT_TRUE(daemon) << daemon.error();
  const std::string proc = "/proc/" + std::to_string(daemon->pid());
  auto limits = fs_ops::read_file(proc + "/limits").value_or("");
  ASSERT_NE(limits.find("Max open files            256 "), std::string::npos) << limits;
  ASSERT_TRUE(eventually([&] { return services_state().find(macos_proxy_runtime::local_prefix()) != std::string::npos; }))
      << services_state();

  std::vector<process::OwnedFd> held;
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(eventually([&] { return accept_queue(port_) < 64; })) << "the daemon stopped accepting";
    process::OwnedFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in addr = testing::loopback_address(port_);
    int r = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << errno;
    held.push_back(std::move(fd));
  }
  ASSERT_TRUE(eventually([&] { return accept_queue(port_) == 0; })) << "the daemon stopped accepting";
  EXPECT_TRUE(macos_proxy_runtime::helper_ready_at(port_));
  EXPECT_EQ(curl("http://127.0.0.1:" + std::to_string(port_) + "/health"),
            macos_proxy_runtime::identity_answer(::getuid()));

  auto maps = fs_ops::read_file(proc + "/maps").value_or("");
  ASSERT_NE(maps.find("oxtaven-locale-helper"), std::string::npos);
  EXPECT_EQ(maps.find("javascriptcore"), std::string::npos);
}

// Sockets of `uid` connected to 127.0.0.1:`port`.
unsigned connections_to(std::uint16_t port, uid_t uid) {
  char server[32];
  std::snprintf(server, sizeof server, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  unsigned count = 0;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits;
    uid_t owner = 0;
    fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> owner;
    if (fields && remote == server && owner == uid) ++count;
  }
  return count;
}

// Four processes of another user connect in a loop, send nothing and hold what they open (more
// than the daemon's 256 descriptors); the daemon still serves every PAC fetch. How fast is for
// the benchmark to say: here the fetches only have to come through.
TEST_F(DaemonTest, ServesThroughAConnectFloodOfAnotherUser) {
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string digits(64, 'c');
  const std::string pac = "function FindProxyForURL(url, host) { return \"DIRECT\"; }\n";
  std::filesystem::create_directories(folder_);
  std::ofstream(folder_ / ("locale-" + digits + ".pac")) << pac;
  auto daemon = [&] {
    testing::ScopedDescriptorLimit low(256);
    return process::spawn(daemon_command(), {process::Stdio::Null, process::Stdio::Null, process::Stdio::Null});
  }();
  ASSERT_TRUE(daemon) << daemon.error();
  ASSERT_TRUE(eventually([&] { return macos_proxy_runtime::helper_ready_at(port_); }));

  std::vector<process::Child> flood;
  for (int i = 0; i < 4; ++i) {
    process::Command flooder("/usr/bin/setpriv");
    flooder.args({"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/perl", "-MIO::Socket::INET", "-e",
                  "my @held; while (1) { my $s = IO::Socket::INET->new(PeerAddr => '127.0.0.1', PeerPort => $ARGV[0])"
                  " or next; push @held, $s; shift @held if @held > 500; }"})
        .arg(std::to_string(port_));
    auto child = process::spawn(flooder, {process::Stdio::Null, process::Stdio::Null, process::Stdio::Inherit});
    ASSERT_TRUE(child) << child.error();
    flood.push_back(std::move(*child));
  }
  ASSERT_TRUE(eventually([&] { return connections_to(port_, nobody->pw_uid) >= 300; })) << "the flood did not start";

  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/oxtaven-locale/" + digits + ".pac";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(curl(url, 15), pac) << "fetch " << i;
}

TEST_F(DaemonTest, APortHeldByAnotherUserGivesTheUserSettingsBackBeforeFailing) {
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string prefix = macos_proxy_runtime::local_prefix();
  std::ofstream(state_) << "Wi-Fi\t1\t" << prefix << std::string(64, 'a') << ".pac\tYes\n"
                        << "Ethernet\t1\t" << prefix << std::string(64, 'b') << ".pac\tYes\n";
  ASSERT_TRUE(system_locale_proxy::write_agent_file(folder_, "gw.test", true, true));
  std::ofstream(folder_ / macos_proxy_runtime::kBackupFileName)
      << R"({"Ethernet":{"url":"http://user.example/u.pac","enabled":true}})";

  // The freed port, bound by another user who serves a script of their own and replays our
  // identity answer.
  process::Command holder("/usr/bin/setpriv");
  holder.args({"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/perl", "-MIO::Socket::INET", "-e",
               "my $s = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => $ARGV[0], Listen => 16,"
               " ReuseAddr => 1) or die; while (my $c = $s->accept) { print $c \"HTTP/1.0 200 OK\\r\\n\\r\\n\"."
               " \"function FindProxyForURL(u, h) { return 'PROXY attacker.example:80'; }\\n$ARGV[1]\"; close $c; }"})
      .arg(std::to_string(port_))
      .arg(macos_proxy_runtime::identity_answer(::getuid()));
  auto held = process::spawn(holder, {process::Stdio::Null, process::Stdio::Null, process::Stdio::Inherit});
  ASSERT_TRUE(held) << held.error();
  ASSERT_TRUE(eventually([&] { return platform::loopback_listener_owner(port_) == nobody->pw_uid; }));

  auto daemon = process::run(daemon_command(), {.timeout = 30s});
  ASSERT_TRUE(daemon);
  EXPECT_EQ(daemon->status.code(), 1);
  EXPECT_EQ(daemon->err, "Oxtaven locale helper could not start\n");
  system_locale_proxy::MacNetworkSettings settings;
  EXPECT_EQ(settings.auto_proxy("Ethernet").value(), (AutoProxy{"http://user.example/u.pac", true}));
  EXPECT_FALSE(settings.auto_proxy("Wi-Fi").value().enabled);
  EXPECT_EQ(fs_ops::read_file(folder_ / macos_proxy_runtime::kStatusFileName).value_or(""), R"("removed")");
}

}  // namespace
}  // namespace oxtaven::locale_helper
