// A download from start to publication: the one-at-a-time flag, resume and the fresh retry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/files.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/text.h"
#include "engine/download.h"
#include "engine/download_internal.h"

namespace oxtaven::codex_mac_engine::download {

std::atomic<bool> DOWNLOAD_ACTIVE{false};

namespace {

// Holds DOWNLOAD_ACTIVE for the lifetime of one download.
class ActiveFlag {
 public:
  ActiveFlag() {
    bool expected = false;
    held_ = DOWNLOAD_ACTIVE.compare_exchange_strong(expected, true);
  }
  ~ActiveFlag() {
    if (held_) DOWNLOAD_ACTIVE.store(false);
  }
  ActiveFlag(const ActiveFlag&) = delete;
  ActiveFlag& operator=(const ActiveFlag&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// HTTP error status (22), body over the size limit (63) and a server that ignores the range
// (33): the part file cannot be resumed.
bool part_is_unusable(const EngineError& error) {
  const std::string& text = error.text();
  for (std::string_view code : {"exit=22 ", "exit=63 ", "exit=33 "})
    if (text.find(code) != std::string::npos) return true;
  return false;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

std::string url_host(std::string_view url) {
  auto start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 3);
  auto end = std::min(rest.find('/'), rest.find("://"));
  return std::string(rest.substr(0, end));
}

std::string file_name_or_default(const std::filesystem::path& target) {
  std::string name = target.filename().string();
  // "." and ".." name a folder, not a file.
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "download";
  return name;
}

std::filesystem::path part_path(const std::filesystem::path& target) {
  return target.parent_path() / (file_name_or_default(target) + ".part");
}

EngineResult<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return engine_fail(EngineError::io(os_error_text(errno)));
  std::vector<std::uint8_t> out;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return engine_fail(EngineError::io(os_error_text(err)));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

EngineResult<std::uint64_t> download_to_with_progress_bounded_with_network(
    std::string_view url, const std::filesystem::path& target, std::uint64_t max_bytes, const Progress& progress,
    const network::NetworkConfig& network, const DownloadTimings& timings) {
  ActiveFlag flag;
  if (!flag.held()) return engine_fail(EngineError::io("another macOS package download is already active"));

  if (auto parent = target.parent_path(); !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return engine_fail(EngineError::io(os_error_text(ec)));
  }

  const std::filesystem::path part = part_path(target);
  // A link or a folder planted where a file belongs is removed, never written through.
  detail::remove_unless_regular(part);
  if (const auto name = target.filename(); !name.empty() && name != "." && name != "..")
    detail::remove_unless_regular(target);
  const std::uint64_t resumed_from = detail::size_or_zero(part);
  const bool resume = resumed_from > 0;
  const std::string host = url_host(url);
  const std::string name = file_name_or_default(target);
  log::info("macOS download start source=" + host + " dest=" + name + " resume=" + (resume ? "true" : "false") +
            " max_bytes=" + std::to_string(max_bytes));

  auto first = run_curl(url, part, resume, max_bytes, progress, network, timings);
  // curl takes a 416 answer to a resume for "already complete" and ends successfully without a
  // byte, whether or not the server said how long the file is. Such a part file cannot be
  // trusted to be whole, so it is fetched again instead of being published.
  const bool received_nothing = first && resume && detail::size_or_zero(part) == resumed_from;
  if (received_nothing) first = engine_fail(EngineError::io("curl resume received no bytes url=" + std::string(url)));
  if (!first) {
    if (resume && (received_nothing || part_is_unusable(first.error()))) {
      remove_quietly(part);
      log::warn("macOS resume failed; retrying fresh source=" + host + " first_err=" + first.error().display());
      auto fresh = run_curl(url, part, false, max_bytes, progress, network, timings);
      if (!fresh) {
        if (part_is_unusable(fresh.error())) remove_quietly(part);
        return engine_fail(EngineError::io("resume failed (" + first.error().display() + "); fresh download failed (" +
                                           fresh.error().display() + ")"));
      }
    } else if (resume) {
      log::warn("macOS resume interrupted; keeping partial source=" + host + " err=" + first.error().display());
      return engine_fail(first.error());
    } else {
      if (part_is_unusable(first.error())) remove_quietly(part);
      return engine_fail(first.error());
    }
  }

  if (auto moved = fs_ops::rename(part, target); !moved)
    return engine_fail(EngineError::io("publish download: " + moved.error()));
  struct stat st{};
  if (::lstat(target.c_str(), &st) != 0) return engine_fail(EngineError::io(os_error_text(errno)));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (progress) progress(size);
  log::info("macOS download finished source=" + host + " bytes=" + std::to_string(size));
  return size;
}

EngineResult<std::uint64_t> download_to_with_progress(std::string_view url, const std::filesystem::path& target,
                                                      const Progress& progress, const DownloadTimings& timings) {
  return download_to_with_progress_bounded_with_network(url, target, kDefaultMaxBytes, progress,
                                                        network::NetworkConfig::inherit(), timings);
}

}  // namespace oxtaven::codex_mac_engine::download
