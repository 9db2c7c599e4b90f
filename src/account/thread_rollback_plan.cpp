#include "account/thread_rollback_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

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

namespace {

// The backup's first line, its line feed included, and what follows it.
std::pair<std::string_view, std::string_view> split_header(std::string_view content) {
  const std::size_t lf = content.find('\n');
  const std::size_t len = lf == std::string_view::npos ? content.size() : lf + 1;
  return {content.substr(0, len), content.substr(len)};
}

}  // namespace

Result<RewritePlan> plan_rewrite(const Result<std::string>& provider, const fs::path& resolved_home,
                                 const Pending& pending, const FileRewrite& entry) {
  if (auto r = require_known_provider(provider, pending); !r) return fail(r.error());
  auto opened = open_rewrite(resolved_home, entry);
  if (!opened) return fail(opened.error());
  auto read = read_all(opened->file);
  if (!read) return fail(read.error());
  const std::string_view current = *read;
  const auto [backup_header, body] = split_header(opened->backup);
  // A migrated file's backup is its restored form; a thread Codex started under `to` has its own
  // file as backup, and its restored form is that file with the header of `from`.
  const bool started_under_to = entry.delta < 0;
  auto replaced = started_under_to ? replace_header(backup_header, pending.to, pending.from)
                                   : replace_header(backup_header, pending.from, pending.to);
  RewritePlan plan{*provider, {}, body.size(), std::nullopt, false, opened->path.identity, current.size()};
  // A backup whose header does not rewrite has no other form; only the restored form matches.
  if (started_under_to) {
    if (!replaced || replaced->delta != -entry.delta) return fail(std::string(kFileInUse));
    plan.header = std::move(replaced->buffer);
  } else {
    plan.header = std::string(backup_header);
  }
  const auto in_form = [&](std::string_view header) {
    return current.starts_with(header) && current.substr(header.size()).starts_with(body);
  };
  // Never rewritten, or already restored: whatever a writer appended stays where it is.
  if (in_form(plan.header)) {
    plan.appended = current.size() > plan.header.size() + body.size();
    return plan;
  }
  if (!replaced) return fail(std::string(kFileInUse));
  const std::string_view other_header = started_under_to ? backup_header : std::string_view(replaced->buffer);
  // The other form, maybe with lines a writer added: the restored header goes in front of
  // everything behind the other one.
  if (in_form(other_header)) {
    plan.keep_from = other_header.size() + body.size();
    plan.appended = current.size() > *plan.keep_from;
    return plan;
  }
  const std::string target = plan.header + std::string(body), other = std::string(other_header) + std::string(body);
  const bool target_shorter = target.size() < other.size();
  if (torn_between(current, target_shorter ? target : other, target_shorter ? other : target)) {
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
  const std::string_view body = split_header(opened->backup).second;
  if (body.size() != plan.body_len) return fail(std::string(kFileInUse));
  auto kept = read_range(opened->file, *plan.keep_from, *length);
  if (!kept) return fail(kept.error());
  std::string content;
  content.reserve(plan.header.size() + body.size() + kept->size());
  content.append(plan.header).append(body).append(*kept);
  // In place, like the migration's own rewrite: the file keeps its identity, mode and owner, and
  // no copy of the conversation is left anywhere. A cut short write leaves bytes of both forms,
  // which the next roll back recognises.
  if (auto r = write_content(opened->file, content); !r) return r;
  test_hooks::reached("restore_file");
  return {};
}

}  // namespace oxtaven::thread_provider
