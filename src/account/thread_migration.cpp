#include "account/thread_migration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "account/private_dirs.h"
#include "account/thread_json.h"
#include "account/thread_migration_steps.h"
#include "account/thread_test_hooks.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPendingJournal = "上次账号切换尚未恢复完成，请先重试恢复";
constexpr std::string_view kIdMismatch = "会话编号与索引不一致，账号未切换";
constexpr std::string_view kInUse = "会话仍在被其他程序使用，请退出后重试切换";
constexpr std::string_view kIndexChanged = "会话索引已变化，账号未切换";

struct Examination {
  const PreparedIndex& index;
  const fs::path& resolved_home;
  const fs::path& backup_folder;
  Pending& pending;
};

// Records what the migration will do to one thread; writes nothing but its backup.
Status examine(Examination& ex, const ThreadRow& row) {
  struct stat st {};
  if (::stat(row.rollout_path.c_str(), &st) != 0) return {};  // no rollout file: the thread stays as it is
  auto valid = validate_path(ex.resolved_home, row.rollout_path);
  if (!valid) return fail(valid.error());
  auto file = locked_file(*valid);
  if (!file) return fail(file.error());
  auto header = read_header(*file);
  if (!header) return fail(header.error());
  auto parsed = parse_json_value(*header);
  if (!parsed) return fail(parsed.error());
  const nlohmann::json& h = *parsed;
  if (!h.is_object() || !h.contains("payload") || !h["payload"].is_object() || !h["payload"].contains("id") ||
      h["payload"]["id"] != row.id)
    return fail(std::string(kIdMismatch));
  auto replaced = replace_header(*header, ex.pending.from, ex.pending.to);
  if (!replaced) return fail(replaced.error());

  if (replaced->delta == 0) {
    auto identity = file_identity(*file);
    if (!identity) return fail(identity.error());
    auto length = file_length(*file);
    if (!length) return fail(length.error());
    ex.pending.headers.push_back(
        {row.id, valid->path, *identity, *length, std::move(*header), std::move(replaced->buffer)});
    return {};
  }

  auto content = read_all(*file);
  if (!content) return fail(content.error());
  if (ex.index.history_attached) {
    auto snapshot = snapshot_offsets(ex.index.db, row.id);
    if (!snapshot) return fail(snapshot.error());
    ex.pending.offsets.push_back(std::move(*snapshot));
  }
  if (auto r = create_private_directories(ex.backup_folder); !r) return r;
  ex.pending.temporary_backups = ex.backup_folder;
  fs::path backup = ex.backup_folder / (std::to_string(ex.pending.files.size()) + ".jsonl");
  if (auto r = connect::write_private_file_atomic(backup, *content); !r) return r;
  if (auto r = flush_file(backup); !r) return r;
  test_hooks::reached("backup");
  ex.pending.files.push_back({row.id, valid->path, std::move(backup), replaced->delta});
  return {};
}

Status require_one_row(const Result<int>& changed) {
  if (!changed) return fail(changed.error());
  if (*changed != 1) return fail(std::string(kIndexChanged));
  return {};
}

Status apply_rewrite(const PreparedIndex& index, const fs::path& resolved_home, const Pending& pending,
                     const FileRewrite& entry) {
  auto backup = fs_ops::read_file(entry.backup);
  if (!backup) return fail(backup.error());
  auto valid = validate_path(resolved_home, entry.path);
  if (!valid) return fail(valid.error());
  auto file = locked_file(*valid);
  if (!file) return fail(file.error());
  auto same = content_equals(*file, *backup);
  if (!same) return fail(same.error());
  if (!*same) return fail(std::string(kInUse));
  auto content = with_replaced_header(std::move(*backup), pending.from, pending.to);
  if (!content) return fail(content.error());
  if (auto r = write_durably(entry.path, *content); !r) return r;
  test_hooks::reached("rewrite");
  if (auto r = require_one_row(guarded_provider_update(index.db, pending.to, entry.id, pending.from)); !r) return r;
  test_hooks::reached("row");
  if (index.history_attached) {
    if (auto r = shift_offsets(index.db, entry.id, entry.delta); !r) return r;
    test_hooks::reached("shift");
  }
  return {};
}

Status apply_patch(const PreparedIndex& index, const fs::path& resolved_home, const Pending& pending,
                   const HeaderPatch& patch) {
  auto valid = validate_path(resolved_home, patch.path);
  if (!valid) return fail(valid.error());
  auto file = locked_file(*valid);
  if (!file) return fail(file.error());
  auto identity = file_identity(*file);
  if (!identity) return fail(identity.error());
  auto length = file_length(*file);
  if (!length) return fail(length.error());
  if (*identity != patch.identity || *length != patch.file_len) return fail(std::string(kInUse));
  auto header = read_header(*file);
  if (!header) return fail(header.error());
  if (*header != patch.original) return fail(std::string(kInUse));
  if (auto r = write_header(*file, patch.updated); !r) return r;
  test_hooks::reached("header");
  if (auto r = require_one_row(guarded_provider_update(index.db, pending.to, patch.id, pending.from)); !r) return r;
  test_hooks::reached("row");
  return {};
}

Status apply(PreparedIndex& index, const fs::path& resolved_home, const Pending& pending) {
  for (const auto& entry : pending.files)
    if (auto r = apply_rewrite(index, resolved_home, pending, entry); !r) return r;
  for (const auto& patch : pending.headers)
    if (auto r = apply_patch(index, resolved_home, pending, patch); !r) return r;
  test_hooks::reached("commit");
  if (auto r = commit(index.db); !r) return r;
  test_hooks::reached("committed");
  return {};
}

}  // namespace

Status migrate(const fs::path& codex_home, std::string_view from, std::string_view to, std::string_view backup_suffix,
               ThreadHistoryTimings timings) {
  if (from == to) return {};
  auto prepared = prepare_index(codex_home, timings);
  if (!prepared) return fail(prepared.error());
  if (!*prepared) return {};
  PreparedIndex& index = **prepared;

  const fs::path journal = codex_home / kJournalName;
  if (journal_present(journal)) return fail(std::string(kPendingJournal));
  auto threads = threads_of_provider(index.db, from);
  if (!threads) return fail(threads.error());
  if (threads->empty()) return {};
  std::error_code ec;
  const fs::path resolved_home = fs::canonical(codex_home, ec);
  if (ec) return fail(os_error_text(ec));

  const fs::path backup_folder =
      codex_home / kBackupsFolder / (std::string(kBackupFolderPrefix) + std::string(backup_suffix) + "-" + uuid_v4());
  PreparedBackups guard(backup_folder, journal);
  Pending pending{std::string(from), std::string(to), {}, {}, {}, std::nullopt};
  Examination ex{index, resolved_home, backup_folder, pending};
  for (const auto& row : *threads)
    if (auto r = examine(ex, row); !r) return r;
  if (pending.files.empty() && pending.headers.empty()) return {};

  if (pending.temporary_backups) {
    if (auto r = fs_ops::flush_path(backup_folder); !r) return r;
    if (auto r = fs_ops::flush_path(codex_home / kBackupsFolder); !r) return r;
  }
  if (auto r = durable_journal(journal, pending); !r) return r;
  test_hooks::reached("journal");

  auto applied = apply(index, resolved_home, pending);
  if (applied) return {};
  rollback(index.db);
  prepared->reset();
  if (auto undone = finish(codex_home, false, timings); !undone) return undone;
  return applied;
}

}  // namespace oxtaven::thread_provider
