// Requests per second of the helper's PAC server on loopback, against a minimal static server
// that answers the same bytes without reading any file; the time of one PAC request while
// another client keeps 300 silent connections open on the helper, beside the static server's
// time with none; then the helper daemon's idle resident memory and CPU time while it polls with
// nothing to do.
//
// With --flood N instead: PAC fetches one after another, first on a quiet server and then while
// N processes (of the user "nobody" when run as root) connect to it in a loop, send nothing and
// hold what they open; the share answered within a second and the median time of each run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "locale_proxy/helper_server.h"
#include "support/loopback_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace rt = oxtaven::macos_proxy_runtime;

// The floor: one read, one fixed answer, close.
void static_server(int listener, std::string answer) {
  for (;;) {
    int c = ::accept(listener, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    (void)::recv(c, buf, sizeof buf, 0);
    (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(c);
  }
}

double requests_per_second(std::uint16_t port, const std::string& request, std::size_t expected, int count) {
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    int fd = oxtaven::testing::connect_loopback(port);
    if (fd < 0) std::abort();
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::size_t got = 0;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got += static_cast<std::size_t>(n);
    ::close(fd);
    if (got != expected) {
      std::fprintf(stderr, "short answer: %zu of %zu bytes\n", got, expected);
      std::exit(1);
    }
  }
  return count / std::chrono::duration<double>(Clock::now() - start).count();
}

// Another process that keeps `count` connections to `port` open without sending anything: each
// one the server closes is opened again at once. Returns once all are open; kill it to end it.
pid_t hold_idle_connections(std::uint16_t port, int count) {
  int ready[2];
  if (::pipe(ready) != 0) std::abort();
  pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid > 0) {
    ::close(ready[1]);
    char c;
    if (::read(ready[0], &c, 1) != 1) {
      std::fprintf(stderr, "the idle client could not connect\n");
      std::exit(1);
    }
    ::close(ready[0]);
    return pid;
  }
  ::close(ready[0]);
  std::vector<pollfd> fds(static_cast<std::size_t>(count));
  for (auto& p : fds) {
    p = {oxtaven::testing::connect_loopback(port), POLLIN, 0};
    if (p.fd < 0) ::_exit(1);
  }
  (void)::write(ready[1], "x", 1);
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
    for (auto& p : fds) {
      if (!p.revents) continue;
      ::close(p.fd);
      p = {oxtaven::testing::connect_loopback(port), POLLIN, 0};
      if (p.fd < 0) ::_exit(1);
    }
  }
}

// Milliseconds of `count` single requests, sorted.
std::vector<double> request_times(std::uint16_t port, const std::string& request, std::size_t expected, int count) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    requests_per_second(port, request, expected, 1);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times;
}

void print_times(const char* label, const std::vector<double>& t) {
  std::printf("%s median %.3f ms, 99th percentile %.3f ms, slowest %.3f ms\n", label, t[t.size() / 2],
              t[t.size() * 99 / 100], t.back());
}

// utime + stime in clock ticks, and VmRSS in KiB, of `pid`.
std::pair<long, long> cpu_and_rss(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long rss = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) rss = std::stol(line.substr(6));
  }
  return {utime + stime, rss};
}

// The body of one flooding process: connects to `port` in a loop and sends nothing, holding the
// last kFloodHold connections. Says it is running on `ready`; ends with its parent.
constexpr std::size_t kFloodHold = 1000;

[[noreturn]] void flood(std::uint16_t port, int ready, pid_t parent) {
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(0);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::deque<int> held;
  for (bool told = false;;) {
    int fd = oxtaven::testing::connect_loopback(port);
    if (fd >= 0) held.push_back(fd);
    if (!told && fd >= 0) {
      (void)::write(ready, "x", 1);
      ::close(ready);
      told = true;
    }
    if (held.size() > kFloodHold || (fd < 0 && !held.empty())) {
      ::close(held.front());
      held.pop_front();
    }
  }
}

// Starts a flooding process of `port`: this program again, under the user "nobody" when run as
// root. Returns once it has connected.
pid_t start_flood(std::uint16_t port) {
  int ready[2];
  if (::pipe(ready) != 0) std::abort();
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string port_text = std::to_string(port), fd_text = std::to_string(ready[1]);
  std::string parent_text = std::to_string(::getpid());
  pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(ready[0]);
    if (::getuid() == 0) {
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", self.c_str(),
              "--flood-child", port_text.c_str(), fd_text.c_str(), parent_text.c_str(), static_cast<char*>(nullptr));
    } else {
      ::execl(self.c_str(), self.c_str(), "--flood-child", port_text.c_str(), fd_text.c_str(), parent_text.c_str(),
              static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(ready[1]);
  char c;
  if (::read(ready[0], &c, 1) != 1) {
    std::fprintf(stderr, "a flooding process did not start (can \"nobody\" run %s?)\n", self.c_str());
    std::exit(1);
  }
  ::close(ready[0]);
  return pid;
}

constexpr auto kFetchLimit = std::chrono::seconds(5);

// Milliseconds until the whole answer to one fetch came, or nothing when it did not come within
// kFetchLimit.
std::optional<double> fetch(std::uint16_t port, const std::string& request, std::size_t expected) {
  auto start = Clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  timeval tv{.tv_sec = std::chrono::seconds(kFetchLimit).count(), .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);  // bounds the connect too
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr = oxtaven::testing::loopback_address(port);
  std::size_t got = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[65536];
    for (ssize_t n; Clock::now() - start < kFetchLimit && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  auto took = Clock::now() - start;
  if (got != expected || took >= kFetchLimit) return std::nullopt;
  return std::chrono::duration<double, std::milli>(took).count();
}

// `count` fetches 50 ms apart, and one line on them.
void print_fetches(const char* label, std::uint16_t port, const std::string& request, std::size_t expected,
                   int count) {
  std::vector<double> times;  // unanswered ones as infinity
  for (int i = 0; i < count; ++i) {
    times.push_back(fetch(port, request, expected).value_or(std::numeric_limits<double>::infinity()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::sort(times.begin(), times.end());
  auto within = std::count_if(times.begin(), times.end(), [](double t) { return t < 1000; });
  auto unanswered = std::count_if(times.begin(), times.end(), [](double t) { return std::isinf(t); });
  double median = times[times.size() / 2];
  std::printf("%s %ld of %d within 1 s (%.0f%%), median ", label, static_cast<long>(within), count,
              100.0 * static_cast<double>(within) / count);
  if (std::isinf(median)) std::printf("over %lld s", static_cast<long long>(kFetchLimit.count()));
  else std::printf("%.3f ms", median);
  std::printf(", %ld unanswered after %lld s\n", static_cast<long>(unanswered),
              static_cast<long long>(kFetchLimit.count()));
}

// The flood figures: the helper as the daemon runs it (its listener's backlog, a soft limit of
// 256 descriptors as the system gives agents), fetched quietly and then under the flood.
int run_flood(const std::filesystem::path& dir, const std::string& request, std::size_t expected, int processes,
              int fetches) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > 256) {
    limit.rlim_cur = 256;
    (void)::setrlimit(RLIMIT_NOFILE, &limit);
  }
  std::uint16_t port = 0;
  int listener = oxtaven::testing::listen_loopback(port);
  if (listener < 0 || ::listen(listener, rt::kListenBacklog) != 0) std::abort();
  std::thread([listener, dir] { rt::serve(listener, dir); }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // past the copy's settling time
  for (int i = 0; i < 20; ++i) (void)fetch(port, request, expected);  // warm-up

  print_fetches("PAC fetches, quiet (baseline):      ", port, request, expected, fetches);
  std::vector<pid_t> flooders;
  for (int i = 0; i < processes; ++i) flooders.push_back(start_flood(port));
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the flood builds up
  char label[64];
  std::snprintf(label, sizeof label, "PAC fetches, %d flooding process%s:%*s", processes, processes == 1 ? "" : "es",
                processes == 1 ? 5 : 3, "");
  print_fetches(label, port, request, expected, fetches);
  for (pid_t pid : flooders) ::kill(pid, SIGKILL);
  for (pid_t pid : flooders) ::waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--flood-child")
    flood(static_cast<std::uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]), std::atoi(argv[4]));
  int requests = 20000;
  int idle_seconds = 60;
  int flood_processes = 0;
  int fetches = 40;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--requests") requests = std::atoi(argv[i + 1]);
    if (a == "--idle-seconds") idle_seconds = std::atoi(argv[i + 1]);
    if (a == "--flood") flood_processes = std::atoi(argv[i + 1]);
    if (a == "--fetches") fetches = std::atoi(argv[i + 1]);
  }
  if (requests < 1 || idle_seconds < 1 || flood_processes < 0 || fetches < 1) {
    std::fprintf(stderr, "--requests, --idle-seconds and --fetches take a positive number, --flood one from 0\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  auto dir = std::filesystem::temp_directory_path() / ("oxtaven-helper-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string digits(64, 'a');
  std::string pac(6000, 'x');  // about the size of a wrapped PAC
  std::ofstream(dir / ("locale-" + digits + ".pac")) << pac;
  const std::string request = "GET /oxtaven-locale/" + digits + ".pac HTTP/1.0\r\n\r\n";
  const std::string answer = rt::answer_request(request, dir, 0);
  if (flood_processes > 0) return run_flood(dir, request, answer.size(), flood_processes, fetches);

  std::uint16_t helper_port = 0, static_port = 0;
  int helper = oxtaven::testing::listen_loopback(helper_port);
  int floor = oxtaven::testing::listen_loopback(static_port);
  std::thread([helper, dir] { rt::serve(helper, dir); }).detach();
  std::thread([floor, answer] { static_server(floor, answer); }).detach();

  // In use the PAC is served long after it was written; the helper keeps no copy of a file
  // changed within the last second or so.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  requests_per_second(helper_port, request, answer.size(), 500);  // warm-up
  requests_per_second(static_port, request, answer.size(), 500);
  // Every closed connection leaves a TIME_WAIT entry that makes the next connect slower, so the
  // two servers are measured in alternating rounds, each going first half of the time, rather
  // than one after the other.
  const int rounds = std::clamp(requests, 1, 20);
  double ours_seconds = 0, base_seconds = 0;
  for (int r = 0; r < rounds; ++r) {
    int n = requests / rounds;
    auto run = [&](std::uint16_t port, double& seconds) {
      seconds += n / requests_per_second(port, request, answer.size(), n);
    };
    if (r % 2 == 0) {
      run(helper_port, ours_seconds);
      run(static_port, base_seconds);
    } else {
      run(static_port, base_seconds);
      run(helper_port, ours_seconds);
    }
  }
  double ours = (requests / rounds * rounds) / ours_seconds;
  double base = (requests / rounds * rounds) / base_seconds;
  std::printf("helper server:  %.0f requests/s\n", ours);
  std::printf("static server:  %.0f requests/s (baseline)\n", base);
  std::printf("ratio:          %.2f of the baseline\n", ours / base);

  // Silent connections held by another client: the requests must not wait behind them.
  const int samples = std::max(requests / 10, 100);
  pid_t idle = hold_idle_connections(helper_port, 300);
  auto held = request_times(helper_port, request, answer.size(), samples);
  ::kill(idle, SIGKILL);
  ::waitpid(idle, nullptr, 0);
  auto floor_times = request_times(static_port, request, answer.size(), samples);
  print_times("PAC request, helper, 300 idle connections held:", held);
  print_times("PAC request, static server, none (baseline):   ", floor_times);

  // The idle daemon: a home with no agent settings file, so it only polls.
  auto home = dir / "home";
  std::filesystem::create_directories(home);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::execl(OXTAVEN_LOCALE_HELPER, OXTAVEN_LOCALE_HELPER, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto [cpu0, rss0] = cpu_and_rss(pid);
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  auto [cpu1, rss1] = cpu_and_rss(pid);
  int status = 0;
  bool still_running = ::waitpid(pid, &status, WNOHANG) == 0;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  if (!still_running) {
    std::printf("idle daemon:    exited early (another daemon of this user may serve its port)\n");
  } else {
    double cpu_seconds = static_cast<double>(cpu1 - cpu0) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::printf("idle daemon:    %ld KiB resident, %.3f s CPU over %d s (%.3f%%)\n", rss1, cpu_seconds, idle_seconds,
                100.0 * cpu_seconds / idle_seconds);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
