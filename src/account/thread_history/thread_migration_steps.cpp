#include "account/thread_history/thread_migration_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
  return connect::write_private_file_atomic_with(backup, [&](int fd) { return content.append_to(fd); });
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

bool journal_present(const fs::path& journal) {
  struct stat st {};
  return ::stat(journal.c_str(), &st) == 0;
}

}  // namespace oxtaven::thread_provider
