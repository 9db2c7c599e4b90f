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

Result<std::string> with_replaced_header(std::string content, std::string_view from, std::string_view to) {
  std::size_t lf = content.find('\n');
  std::size_t line_len = lf == std::string::npos ? content.size() : lf + 1;
  auto replaced = replace_header(std::string_view(content).substr(0, line_len), from, to);
  if (!replaced) return fail(replaced.error());
  content.replace(0, line_len, replaced->buffer);
  return content;
}

Result<RewriteFiles> open_rewrite(const fs::path& resolved_home, const FileRewrite& entry) {
  auto backup = fs_ops::read_file(entry.backup);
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
