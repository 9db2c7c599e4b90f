#include "shell/updater/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/os_error.h"
#include "base/process.h"
#include "base/text.h"
#include "base/tools.h"
#include "engine/network.h"

namespace oxtaven::shell::updater {
namespace {

process::Command curl_command() {
  process::Command command(tools::path(tools::Tool::Curl));
  codex_mac_engine::network::NetworkConfig::inherit().apply_to_command(command);
  // --globoff: an address is never a curl URL pattern. Redirects may not leave HTTPS either.
  command.args({"-sS", "--globoff", "--proto", "=https", "--proto-redir", "=https"});
  return command;
}

std::string curl_failure(const process::ExitStatus& status, std::string_view err) {
  std::string text = "更新连接失败 (curl " + status.display() + ")";
  std::string detail(trim_unicode(utf8_lossy(err.substr(0, 512))));
  if (!detail.empty()) text += ": " + detail;
  return text;
}

// The Content-Length of the last response in a header dump (redirects come first).
std::optional<std::uint64_t> last_content_length(const std::filesystem::path& headers) {
  char buffer[16384];
  int fd = ::open(headers.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(n));
  std::optional<std::uint64_t> length;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) length.reset();
    constexpr std::string_view kName = "content-length:";
    if (line.size() > kName.size() && to_lower_unicode(line.substr(0, kName.size())) == kName) {
      std::string_view value = trim_unicode(line.substr(kName.size()));
      std::uint64_t v = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      if (ec == std::errc() && end == value.data() + value.size()) length = v;
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return length;
}

Status write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("写入更新文件失败: " + os_error_text(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Result<FeedAnswer> fetch_feed(std::string_view url, std::chrono::milliseconds timeout, const TransportTimings& timings) {
  auto command = curl_command();
  const auto secs = std::max<std::int64_t>(1, (timeout.count() + 999) / 1000);
  command.args({"--connect-timeout", std::to_string(std::min<std::int64_t>(secs, timings.connect_timeout.count())),
                "--max-time", std::to_string(secs), "--max-filesize", std::to_string(kMaxFeedBytes)});
  // The status code follows the body on a line of its own.
  command.args({"-w", "\n%{http_code}"});
  command.arg(std::string(url));
  auto output = process::run(command, {.timeout = timeout, .output_limit = kMaxFeedBytes + 16});
  if (!output) return fail("无法启动 curl: " + output.error());
  if (output->timed_out) return fail("检查更新超时");
  if (output->limit_exceeded) return fail("更新信息过大");
  if (!output->succeeded()) return fail(curl_failure(output->status, output->err));
  std::size_t nl = output->out.rfind('\n');
  if (nl == std::string::npos) return fail("更新服务器应答无效");
  FeedAnswer answer;
  std::string_view code = std::string_view(output->out).substr(nl + 1);
  auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), answer.status);
  if (ec != std::errc() || end != code.data() + code.size()) return fail("更新服务器应答无效");
  output->out.resize(nl);
  if (output->out.size() > kMaxFeedBytes) return fail("更新信息过大");
  answer.body = std::move(output->out);
  return answer;
}

Status download(std::string_view url, const std::filesystem::path& target, std::uint64_t max_bytes,
                const DownloadEvents& events, const TransportTimings& timings) {
  const std::filesystem::path headers = target.string() + ".headers";
  process::OwnedFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file) return fail("无法创建更新文件: " + os_error_text(errno));

  auto command = curl_command();
  // --no-buffer: each piece reaches us as it arrives, so progress is reported as the bytes come in.
  command.args({"-fL", "--no-buffer", "--connect-timeout", std::to_string(timings.connect_timeout.count()),
                "--max-filesize", std::to_string(max_bytes), "-D", headers.string(), "-o", "-"});
  command.arg(std::string(url));
  auto child = process::spawn(command, {.in = process::Stdio::Null, .out = process::Stdio::Pipe, .err = process::Stdio::Pipe});
  if (!child) return fail("无法启动 curl: " + child.error());

  // Drain stderr alongside so a chatty curl never blocks on it; keep its start for the error.
  std::string err;
  std::uint64_t received = 0;
  bool started = false;
  auto start = [&] {
    if (started) return;
    started = true;
    if (events.started) events.started(last_content_length(headers));
  };
  pollfd fds[2] = {{child->stdout_pipe().get(), POLLIN, 0}, {child->stderr_pipe().get(), POLLIN, 0}};
  char buffer[65536];
  Status result;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    int ready = ::poll(fds, 2, static_cast<int>(std::chrono::milliseconds(timings.stall_limit).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      result = fail("下载更新停滞");
      break;
    }
    if (ready < 0) {
      result = fail("下载更新失败: " + os_error_text(errno));
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        continue;
      }
      if (i == 1) {
        if (err.size() < 4096) err.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      start();
      received += static_cast<std::uint64_t>(n);
      // --max-filesize only stops an announced length; a body without one is cut here.
      if (received > max_bytes) {
        result = fail("更新文件过大");
        break;
      }
      if (auto w = write_all(file.get(), buffer, static_cast<std::size_t>(n)); !w) {
        result = w;
        break;
      }
      if (events.chunk) events.chunk(static_cast<std::size_t>(n));
    }
    if (!result) break;
  }
  auto status = result ? child->wait() : child->stop();
  std::error_code ec;
  std::filesystem::remove(headers, ec);
  if (!result) return result;
  if (!status) return fail(status.error());
  if (!status->success()) return fail(curl_failure(*status, err));
  start();
  if (::fsync(file.get()) != 0) return fail("写入更新文件失败: " + os_error_text(errno));
  return {};
}

}  // namespace oxtaven::shell::updater
