#include "account/thread_history/thread_rollback_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "account/thread_history/rollout_forms.h"
#include "account/thread_history/thread_migration_steps.h"
#include "account/thread_history/thread_test_hooks.h"
#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProviderChanged = "会话账号已被其他程序修改，请重试切换";
constexpr std::string_view kFileInUse = "会话仍在被其他程序使用，已保留最新内容，请退出后重试";
constexpr std::string_view kBackupOutside = "会话备份位于恢复记录目录之外，已保留恢复记录";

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
  auto record = read_rewrite_record(entry.backup);
  if (!record) return fail(record.error());
  const std::string_view current = *read;
  const auto [backup_header, body] = split_header(opened->backup);
  // A migrated file's backup is its restored form; a thread Codex started under `to` has its own
  // file as backup, and its restored form is that file with the header of `from`.
  const bool started_under_to = entry.delta < 0;
  auto replaced = started_under_to ? replace_header(backup_header, pending.to, pending.from)
                                   : replace_header(backup_header, pending.from, pending.to);
  RewritePlan plan{*provider, {}, body.size(), std::nullopt, 0, false, {}, opened->path.identity, current.size()};
  // A backup whose header does not rewrite has no other form; only the restored form matches.
  if (started_under_to) {
    if (!replaced || replaced->delta != -entry.delta) return fail(std::string(kFileInUse));
    plan.header = std::move(replaced->buffer);
  } else {
    plan.header = std::string(backup_header);
  }
  const std::string restored = plan.header + std::string(body);
  std::string other;
  if (replaced) other = (started_under_to ? std::string(backup_header) : replaced->buffer) + std::string(body);
  // Offsets of a thread whose row names `to` count in the other form, those of one whose row
  // names `from` in the restored form; either way lines appended behind a form move with it.
  const std::int64_t body_shift =
      replaced && plan.provider == pending.to ? static_cast<std::int64_t>(restored.size() - other.size()) : 0;
  const OffsetMap before = (*record) ? (*record)->offsets : OffsetMap{{{1, body_shift}}};
  const std::string_view kept = (*record) ? std::string_view((*record)->kept) : std::string_view();
  const std::uint64_t target_len = restored.size() + kept.size();
  // Bytes appended behind `end` (the end of what a rewrite wrote or left) go behind the target.
  const auto rewrite_from = [&](std::uint64_t end) {
    plan.keep_from = end;
    plan.recorded = kept.size();
    plan.appended = current.size() > end || !kept.empty();
    plan.offsets = before.then(end, static_cast<std::int64_t>(target_len) - static_cast<std::int64_t>(end));
    return plan;
  };
  // Finished: the restored form and what the last rewrite kept, then whole lines. Its offsets from
  // before that rewrite still count as they did then; those added since count in this file.
  if (current.starts_with(restored) && current.substr(restored.size()).starts_with(kept) &&
      whole_lines(current.substr(target_len))) {
    plan.appended = current.size() > restored.size();
    plan.offsets = before;
    return plan;
  }
  if (*record) {
    const KeptRewrite cut{restored, other, kept, (*record)->old_len, (*record)->old_tail};
    if (auto end = cut_kept_rewrite_end(current, cut)) return rewrite_from(*end);
    return fail(std::string(kFileInUse));
  }
  if (!replaced) return fail(std::string(kFileInUse));
  // The other form followed by whole lines: the restored header goes in front of them.
  if (current.starts_with(other) && whole_lines(current.substr(other.size()))) return rewrite_from(other.size());
  const bool restored_shorter = restored.size() < other.size();
  if (auto end = cut_rewrite_end(current, restored_shorter ? restored : other, restored_shorter ? other : restored))
    return rewrite_from(*end);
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
  RewriteRecord record{*length, {}, plan.offsets, {}};
  if (plan.recorded > 0) {
    auto earlier = read_rewrite_record(entry.backup);
    if (!earlier) return fail(earlier.error());
    if (!*earlier || (*earlier)->kept.size() != plan.recorded) return fail(std::string(kFileInUse));
    record.kept = std::move((*earlier)->kept);
  }
  auto appended = read_range(opened->file, *plan.keep_from, *length);
  if (!appended) return fail(appended.error());
  record.kept.append(*appended);
  std::string content;
  content.reserve(plan.header.size() + body.size() + record.kept.size());
  content.append(plan.header).append(body).append(record.kept);
  // Lines appended since the migration are in no backup, and a rewrite cut short leaves some of
  // them moved and some not: they are written down first, with what a cut leaves at the end.
  if (!record.kept.empty()) {
    if (*length > content.size()) {
      auto tail = read_range(opened->file, content.size(), *length);
      if (!tail) return fail(tail.error());
      record.old_tail = std::move(*tail);
    }
    if (auto r = write_rewrite_record(entry.backup, record); !r) return r;
  }
  // In place, like the migration's own rewrite: the file keeps its identity, mode and owner.
  if (auto r = write_content(opened->file, content); !r) return r;
  test_hooks::reached("restore_file");
  return {};
}

}  // namespace oxtaven::thread_provider
