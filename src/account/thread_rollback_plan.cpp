#include "account/thread_rollback_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "account/thread_migration_steps.h"
#include "account/thread_test_hooks.h"
#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProviderChanged = "会话账号已被其他程序修改，请重试切换";
constexpr std::string_view kFileInUse = "会话仍在被其他程序使用，已保留最新内容，请退出后重试";
constexpr std::string_view kBackupOutside = "会话备份位于恢复记录目录之外，已保留恢复记录";

// True when `current` can be what an interrupted in-place write between the two versions left:
// every byte is the byte of either version at its place, or, past the shorter one, not yet
// written.
bool torn_between(std::string_view current, std::string_view shorter, std::string_view longer) {
  if (current.size() < shorter.size() || current.size() > longer.size()) return false;
  for (std::size_t i = 0; i < current.size(); ++i) {
    const char c = current[i];
    if (i < shorter.size() ? c != shorter[i] && c != longer[i] : c != longer[i] && c != '\0') return false;
  }
  return true;
}

// The bytes of `file` from `offset` to `end`.
Result<std::string> read_range(const RolloutFile& file, std::uint64_t offset, std::uint64_t end) {
  std::string out(end - offset, '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::pread(file.fd(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) return fail(std::string(kFileInUse));  // cut short since it was checked
    done += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace

Status require_known_provider(const Result<std::string>& provider, const Pending& pending) {
  if (!provider) return fail(provider.error());
  if (*provider != pending.from && *provider != pending.to) return fail(std::string(kProviderChanged));
  return {};
}

Status check_rewrite_entry(const fs::path& codex_home, const fs::path& resolved_home, const Pending& pending,
                           const FileRewrite& entry) {
  if (auto valid = validate_path(resolved_home, entry.path); !valid) return fail(valid.error());
  const auto& folder = pending.temporary_backups;
  auto name = entry.backup.filename();
  if (!folder || entry.backup.parent_path() != *folder || name.empty() || name == "." || name == ".." ||
      !backup_folder_in_place(codex_home, *folder))
    return fail(std::string(kBackupOutside));
  struct stat st {};
  if (::lstat(entry.backup.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(std::string(kBackupOutside));
  return {};
}

Result<RewritePlan> plan_rewrite(const PreparedIndex* index, const fs::path& resolved_home, const Pending& pending,
                                 const FileRewrite& entry) {
  Result<std::string> provider = pending.from;
  if (index) provider = provider_of_thread(index->db, entry.id);
  if (auto r = require_known_provider(provider, pending); !r) return fail(r.error());
  auto opened = open_rewrite(resolved_home, entry);
  if (!opened) return fail(opened.error());
  auto read = read_all(opened->file);
  if (!read) return fail(read.error());
  const std::string_view backup = opened->backup, current = *read;
  RewritePlan plan{std::move(*provider), std::nullopt, false, opened->path.identity, current.size()};
  // Never rewritten, or already restored: whatever a writer appended stays where it is.
  if (current.starts_with(backup)) {
    plan.appended = current.size() > backup.size();
    return plan;
  }
  // A backup whose header does not rewrite has no migrated form; only the backup itself matches.
  const std::size_t lf = backup.find('\n');
  const std::size_t header_len = lf == std::string_view::npos ? backup.size() : lf + 1;
  auto replaced = replace_header(backup.substr(0, header_len), pending.from, pending.to);
  if (!replaced) return fail(std::string(kFileInUse));
  const std::string_view header = replaced->buffer, body = backup.substr(header_len);
  // The migrated file, maybe with lines a writer added under the new provider: the original
  // header goes back in front of everything behind the migrated one.
  if (current.starts_with(header) && current.substr(header.size()).starts_with(body)) {
    plan.keep_from = header.size() + body.size();
    plan.appended = current.size() > *plan.keep_from;
    return plan;
  }
  if (current.size() <= header.size() + body.size() &&
      torn_between(current, backup, std::string(header) + std::string(body))) {
    plan.keep_from = current.size();
    return plan;
  }
  return fail(std::string(kFileInUse));
}

Status restore_file(const fs::path& resolved_home, const FileRewrite& entry, const RewritePlan& plan) {
  if (!plan.keep_from) return {};
  auto opened = open_rewrite(resolved_home, entry);
  if (!opened) return fail(opened.error());
  auto length = file_length(opened->file);
  if (!length) return fail(length.error());
  if (opened->path.identity != plan.identity || *length != plan.length || *plan.keep_from > *length)
    return fail(std::string(kFileInUse));
  std::string content = std::move(opened->backup);
  auto kept = read_range(opened->file, *plan.keep_from, *length);
  if (!kept) return fail(kept.error());
  content += *kept;
  // A new file renamed into place: an interrupted restore leaves the whole old or the whole new
  // content, never bytes of both with the kept lines behind them.
  if (auto r = connect::write_private_file_atomic(opened->path.path, content); !r) return r;
  if (auto r = fs_ops::flush_parent(opened->path.path); !r) return r;
  test_hooks::reached("restore_file");
  return {};
}

}  // namespace oxtaven::thread_provider
