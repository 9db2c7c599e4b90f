#include "account/thread_history/thread_migration_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "account/thread_history/rollout_header.h"
#include "account/thread_history/thread_json.h"
#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

Status flush_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  auto flushed = fs_ops::flush_fd(fd);
  ::close(fd);
  return flushed;
}

Result<Backup> open_backup(const fs::path& path) {
  process::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  auto header = read_first_line(fd.get());
  if (!header) return fail(header.error());
  return Backup{std::move(fd), static_cast<std::uint64_t>(st.st_size), std::move(*header)};
}

Status copy_to_backup(const RolloutFile& file, const fs::path& backup) {
  auto length = file_length(file);
  if (!length) return fail(length.error());
  const Bytes content{in_file(file.fd(), 0, *length)};
  // The copy goes straight to its name: until the journal names it, a copy cut short is only
  // left for the clean-up, and one a stopped run left at this name (no journal names it) goes.
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  process::OwnedFd fd(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail(os_error_text(errno));
  Status written = ::fchmod(fd.get(), 0600) == 0 ? content.append_to(fd.get()) : Status(fail(os_error_text(errno)));
  if (!written) ::unlink(backup.c_str());
  return written;
}

Status flush_backups(const Pending& pending, std::size_t first) {
  if (first >= pending.files.size()) return {};
  return flush_each(pending.files.size() - first,
                    [&](std::size_t i) { return flush_file(pending.files[first + i].backup); });
}

Status flush_each(std::size_t count, const std::function<Status(std::size_t)>& flush) {
  // A few flushers are enough for the file system to group their commits; each holds at most one
  // descriptor of its own (flush_file's) at a time.
  constexpr std::size_t kFlushers = 8;
  std::vector<Status> results(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) results[i] = flush(i);
  };
  std::vector<std::thread> flushers;
  try {
    for (std::size_t t = 1; t < std::min(count, kFlushers); ++t) flushers.emplace_back(work);
  } catch (const std::system_error&) {
    // No thread to spare: the flushes that started go on, this thread does the rest.
  }
  work();
  for (auto& flusher : flushers) flusher.join();
  for (auto& result : results)
    if (!result) return result;
  return {};
}

Result<RewriteFiles> open_rewrite(const fs::path& resolved_home, const FileRewrite& entry) {
  auto backup = open_backup(entry.backup);
  if (!backup) return fail(backup.error());
  auto valid = validate_path(resolved_home, entry.path);
  if (!valid) return fail(valid.error());
  auto file = locked_file(*valid);
  if (!file) return fail(file.error());
  return RewriteFiles{std::move(*backup), std::move(*valid), std::move(*file)};
}

Status require_thread_id(std::string_view header, std::string_view thread_id) {
  auto parsed = parse_json_value(header);
  if (!parsed) return fail(parsed.error());
  const nlohmann::json& h = *parsed;
  if (!h.is_object() || !h.contains("payload") || !h["payload"].is_object() || !h["payload"].contains("id") ||
      h["payload"]["id"] != thread_id)
    return fail("会话编号与索引不一致，账号未切换");
  return {};
}

Result<std::optional<std::string>> header_provider(std::string_view header) {
  auto parsed = parse_json_value(header);
  if (!parsed) return fail(parsed.error());
  const nlohmann::json& h = *parsed;
  if (!h.is_object() || !h.contains("payload") || !h["payload"].is_object() ||
      !h["payload"].contains("model_provider") || !h["payload"]["model_provider"].is_string())
    return std::optional<std::string>{};
  return std::optional<std::string>{h["payload"]["model_provider"].get<std::string>()};
}

std::string naming(std::string_view refusal, std::string_view thread_id, const fs::path& file) {
  return std::string(refusal) + "：会话 " + std::string(thread_id) + "，" + file.string();
}

bool journal_present(const fs::path& journal) {
  struct stat st {};
  return ::stat(journal.c_str(), &st) == 0;
}

}  // namespace oxtaven::thread_provider
