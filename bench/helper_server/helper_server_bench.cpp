// Requests per second of the helper's PAC server on loopback, against a minimal static server
// that answers the same bytes without reading any file; the time of one PAC request while
// another client keeps 300 silent connections open on the helper, beside the static server's
// time with none; then the helper daemon's idle resident memory and CPU time while it polls with
// nothing to do.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  int requests = 20000;
  int idle_seconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--requests") requests = std::atoi(argv[i + 1]);
    if (a == "--idle-seconds") idle_seconds = std::atoi(argv[i + 1]);
  }
  if (requests < 1 || idle_seconds < 1) {
    std::fprintf(stderr, "--requests and --idle-seconds take a positive number\n");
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
