#include "account/thread_history/thread_rollback_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "account/thread_history/rollout_bytes.h"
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
constexpr std::string_view kBackupMissing = "会话备份缺失，请将该备份文件放回恢复记录目录后重试";

// A file that is none of the states the migration, a roll back and Codex can leave: some other
// program rewrote it. Its content is left as found; the user is told which conversation it is
// and that moving its file away lets the switch go on (the thread then keeps only its row).
std::string rewritten_elsewhere(const FileRewrite& entry) {
  return "会话 " + entry.id + " 已被其他应用改写，无法自动恢复；请将 " + entry.path.string() + " 移到别处后重试";
}

// Where the turns Codex recorded since the rewrite a plan finishes began start, lowest first,
// each once. What was seen when it began tells them: the migration's snapshot in the store (a
// start that more rows hold now than then: Codex may derive a row again where one was), the
// highest row id the rewrite record or the journal saw, or, for a record from before it kept
// one, the stopped restore's record in the store (a row id in neither of its snapshots). A
// restore record can be newer than the rewrite record: a later roll back that was stopped before
// it wrote its own, and whose snapshot holds rows Codex appended behind the earlier stop.
Result<std::vector<std::uint64_t>> appended_turn_starts(const Database& history, const Pending& pending,
                                                        std::string_view id, const std::optional<OpenRecord>& record,
                                                        OffsetStore* store) {
  std::vector<std::uint64_t> out;
  const std::optional<std::int64_t> seen = record ? record->record.turns_seen : pending.turns_seen;
  if (seen && !(store && !record)) {
    // Read in the index, so a conversation of many turns is never held whole for it.
    auto starts = turn_starts_after(history, id, *seen);
    if (!starts) return fail(starts.error());
    for (std::int64_t start : *starts) out.push_back(static_cast<std::uint64_t>(start));
    return out;
  }
  auto now = snapshot_offsets(history, id);
  if (!now) return fail(now.error());
  const auto add_if = [&](auto since) {
    for (const TurnOffsets& turn : now->turns)
      if (turn.start && *turn.start > 0 && since(turn)) out.push_back(static_cast<std::uint64_t>(*turn.start));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  // Row ids tell only while a row the rewrite saw is still there: rows Codex derived again from
  // the file after the roll back handed them back are all new, and tell nothing of its appends.
  const auto by_rowid = [&](auto seen) {
    const bool kept = std::any_of(now->turns.begin(), now->turns.end(),
                                  [&](const TurnOffsets& turn) { return turn.start && *turn.start > 0 && seen(turn); });
    if (!kept) return out;
    return add_if([&](const TurnOffsets& turn) { return !seen(turn); });
  };
  if (store && !record) {
    auto snapshot = store->snapshot(pending, id);
    if (!snapshot) return fail(snapshot.error());
    if (*snapshot) {
      std::map<std::int64_t, std::int64_t> before, counted;
      for (const TurnOffsets& turn : (*snapshot)->turns)
        if (turn.start) ++before[*turn.start];
      return add_if([&](const TurnOffsets& turn) { return ++counted[*turn.start] > before[*turn.start]; });
    }
  }
  if (seen) return by_rowid([&](const TurnOffsets& turn) { return turn.rowid <= *seen; });
  if (store && record) {
    auto restore = store->record(id);
    if (!restore) return fail(restore.error());
    if (*restore) {
      std::unordered_set<std::int64_t> known;
      for (const OffsetSnapshot* snapshot : {&(*restore)->before, &(*restore)->after})
        for (const TurnOffsets& turn : snapshot->turns) known.insert(turn.rowid);
      return by_rowid([&](const TurnOffsets& turn) { return known.contains(turn.rowid); });
    }
  }
  return out;
}

// How many of a file's turns shift_in_index asks at most.
constexpr int kTurnsAsked = 16;

// Whether the index holds the migration's shift of the file's offsets, as the rows the migration
// saw tell: each turn still lies where it lay, or moved by the entry's delta; failing a turn that
// tells (a revision begun with none), the projection's progress, which the migration moves in
// the same commit while Codex moves it only by whole lines. None when no such row tells (none
// left, each lies both ways, or Codex moved the progress since).
Result<std::optional<bool>> shift_in_index(const Database& history, OffsetStore& store, const Pending& pending,
                                           const FileRewrite& entry) {
  auto snapshot = store.snapshot(pending, entry.id);
  if (!snapshot) return fail(snapshot.error());
  if (!*snapshot) return std::optional<bool>{};
  const auto tell = [&](auto at) -> Result<std::optional<bool>> {
    auto moved = at(entry.delta);
    if (!moved) return fail(moved.error());
    auto stayed = at(0);
    if (!stayed) return fail(stayed.error());
    if (*moved != *stayed) return std::optional<bool>{*moved};
    return std::optional<bool>{};
  };
  // Each ask reads the thread's rows in the index; a few turns that tell nothing (Codex derived
  // the rows again from other bytes) mean the rest will not either, and asking every one of a
  // long conversation's would cost its rows times its rows.
  int asked = 0;
  for (const TurnOffsets& turn : (*snapshot)->turns) {
    if (!turn.start || !turn.end || *turn.start <= 0 || *turn.end <= 0) continue;
    if (++asked > kTurnsAsked) break;
    auto told = tell([&](std::int64_t by) { return has_turn_spanning(history, entry.id, *turn.start + by, *turn.end + by); });
    if (!told || *told) return told;
  }
  for (const ProjectionOffset& projection : (*snapshot)->projections) {
    if (!projection.next || *projection.next <= 0) continue;
    auto told =
        tell([&](std::int64_t by) { return has_projection_at(history, entry.id, projection.rowid, *projection.next + by); });
    if (!told || *told) return told;
  }
  return std::optional<bool>{};
}

// The provider whose form the file's offsets count in. The thread's row tells, as it commits
// together with the offsets, unless Codex set it since: it sets the row from an older file of the
// conversation when the two disagree, whatever our switch did, and whatever form this file is in
// (migrated, restored by a roll back stopped before its commit, or half-way between after a
// stopped rewrite). So the turns the migration saw decide (ThreadShifts). A file an earlier roll
// back rewrote with a record (which holds its offsets) and a thread whose rows tell nothing keep
// to the row.
std::string offsets_form(const Result<std::string>& provider, const Pending& pending, const FileRewrite& entry,
                         bool rewritten_before, ThreadShifts* shifts) {
  if (rewritten_before || entry.delta <= 0 || !shifts) return *provider;
  if (const std::optional<bool> committed = shifts->committed(entry)) return *committed ? pending.to : pending.from;
  return *provider;
}

}  // namespace

ThreadShifts::ThreadShifts(const Pending& pending, const Database* history, OffsetStore* store)
    : pending_(pending), history_(history), store_(store) {
  for (std::size_t i = 0; i < pending.files.size(); ++i)
    if (pending.files[i].delta > 0) files_[std::string(thread_of(pending, pending.files[i].id))].push_back(i);
}

std::optional<bool> ThreadShifts::committed(const FileRewrite& entry) {
  if (!history_ || !store_) return std::nullopt;
  const std::string thread(thread_of(pending_, entry.id));
  if (const auto told = told_.find(thread); told != told_.end()) return told->second;
  std::optional<bool> committed;
  const auto found = files_.find(thread);
  for (std::size_t i = 0; found != files_.end() && !committed && i < found->second.size(); ++i) {
    // A store that does not read tells nothing here: the checks that follow refuse it in their
    // own text, and the way out of a lost store places the rows on the file's lines.
    auto shifted = shift_in_index(*history_, *store_, pending_, pending_.files[found->second[i]]);
    if (shifted) committed = *shifted;
  }
  told_.emplace(thread, committed);
  return committed;
}

bool torn_provider(std::string_view provider, const Pending& pending) {
  const auto cut = [&](std::string_view written, std::string_view replaced) {
    if (provider.size() != replaced.size()) return false;
    for (std::size_t k = 1; k <= replaced.size() && k <= written.size(); ++k)
      if (provider.substr(0, k) == written.substr(0, k) && provider.substr(k) == replaced.substr(k)) return true;
    return false;
  };
  return provider != pending.from && provider != pending.to &&
         (cut(pending.to, pending.from) || cut(pending.from, pending.to));
}

Status require_known_provider(const Result<std::string>& provider, const Pending& pending) {
  if (!provider) return fail(provider.error());
  if (*provider != pending.from && *provider != pending.to && !torn_provider(*provider, pending))
    return fail(std::string(kProviderChanged));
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
  if (::lstat(entry.backup.c_str(), &st) != 0) {
    if (errno != ENOENT) return fail(os_error_text(errno));
    // A backup folder put back from an earlier moment lacks the backups listed since: the
    // conversation cannot go back without its own, which putting that file back gives.
    return fail(naming(kBackupMissing, thread_of(pending, entry.id), entry.backup));
  }
  if (!S_ISREG(st.st_mode)) return fail(std::string(kBackupOutside));
  return {};
}

Result<RewritePlan> plan_rewrite(const Result<std::string>& provider, const fs::path& resolved_home,
                                 const Pending& pending, const FileRewrite& entry, const Database* history,
                                 OffsetStore* store, ThreadShifts* shifts) {
  if (auto r = require_known_provider(provider, pending); !r) return fail(r.error());
  auto opened = open_rewrite(resolved_home, entry);
  if (!opened) return fail(opened.error());
  auto length = file_length(opened->file);
  if (!length) return fail(length.error());
  auto record = open_rewrite_record(entry.backup);
  if (!record) return fail(record.error());
  const Backup& backup = opened->backup;
  // A migrated file's backup is its restored form; a thread Codex started under `to` has its own
  // file as backup, and its restored form is that file with the header of `from`.
  const bool started_under_to = entry.delta < 0;
  const std::int64_t shift = base_shift(pending, entry.id);
  auto replaced = started_under_to ? replace_header(backup.header, pending.to, pending.from, -shift)
                                   : replace_header(backup.header, pending.from, pending.to, shift);
  RewritePlan plan{*provider, {}, backup.size - backup.header.size(), std::nullopt, 0, false, {}, {},
                   opened->path.identity, *length};
  // A backup whose header does not rewrite has no other form; only the restored form matches.
  if (started_under_to) {
    if (!replaced || replaced->delta != -entry.delta) return fail(rewritten_elsewhere(entry));
    plan.header = std::move(replaced->buffer);
  } else {
    plan.header = backup.header;
  }
  const std::string other_header = !replaced ? std::string() : started_under_to ? backup.header : replaced->buffer;
  plan.provider = offsets_form(provider, pending, entry, record->has_value(), shifts);
  RewriteForms forms;
  forms.restored = Bytes{in_memory(plan.header)}.then(backup.body());
  if (replaced) forms.other = Bytes{in_memory(other_header)}.then(backup.body());
  if (*record) {
    const OpenRecord& open = **record;
    plan.rewritten_before = true;
    plan.kept_len = open.kept_size;
    forms.kept = open.kept();
    forms.old_len = open.record.old_len;
    forms.zeros = open.record.zeros;
    const std::uint64_t shorter =
        forms.other ? std::min(forms.restored.size(), forms.other->size()) : forms.restored.size();
    if (!open.record.zeros_listed && shorter < open.record.old_len)
      forms.zeros.push_back({shorter, open.record.old_len});
    for (const auto& placed : open.record.placed)
      forms.placed.push_back({placed.at, Bytes{in_file(open.file.get(), open.kept_at + placed.from, placed.size)}});
  }
  const auto turn_at = [&](bool last) {
    return [&, last](std::uint64_t low, std::uint64_t high) -> Result<std::optional<std::uint64_t>> {
      auto start = first_turn_start_between(*history, entry.id, static_cast<std::int64_t>(low),
                                            static_cast<std::int64_t>(high), last);
      if (!start) return fail(start.error());
      if (!*start) return std::optional<std::uint64_t>();
      return std::optional<std::uint64_t>(static_cast<std::uint64_t>(**start));
    };
  };
  if (history) {
    auto seen = last_turn_rowid(*history);
    if (!seen) return fail(seen.error());
    plan.turns_seen = *seen;
  }
  plan.seen_before = *record ? (**record).record.turns_seen : pending.turns_seen;
  if (history) forms.first_turn_at = turn_at(false);
  if (history)
    forms.turn_spans = [&](std::uint64_t start, std::uint64_t end) {
      return has_turn_spanning(*history, entry.id, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end));
    };
  // Rows that still name `from` with no earlier restore count in the backup's layout.
  if (history && !*record && !started_under_to && plan.provider == pending.from) forms.last_turn_at = turn_at(true);
  std::vector<std::uint64_t> appended;
  if (history && (forms.last_turn_at || *record)) {
    auto starts = appended_turn_starts(*history, pending, entry.id, *record, store);
    if (!starts) return fail(starts.error());
    appended = std::move(*starts);
    forms.appended_at = [&appended](std::uint64_t at) -> Result<bool> {
      return std::binary_search(appended.begin(), appended.end(), at);
    };
    if (!appended.empty()) forms.first_appended = appended.front();
  }
  const std::uint64_t restored_len = forms.restored.size();
  // Offsets of a thread whose row names `to` count in the other form, those of one whose row
  // names `from` in the restored form; either way what was appended behind a form moves with it.
  const std::int64_t body_shift =
      replaced && plan.provider == pending.to
          ? static_cast<std::int64_t>(restored_len) - static_cast<std::int64_t>(forms.other->size())
          : 0;
  const OffsetMap before = (*record) ? (*record)->record.offsets : OffsetMap{{{1, body_shift}}};
  const std::uint64_t kept = forms.kept.size();
  auto state = recognise(opened->file.fd(), *length, forms);
  if (!state) return fail(state.error());
  if (!*state) return fail(rewritten_elsewhere(entry));
  // Finished: the restored form and what the last rewrite kept, then Codex's appends. Its offsets
  // from before that rewrite still count as they did then; those added since count in this file.
  if ((*state)->finished) {
    plan.appended = *length > restored_len;
    plan.offsets = before;
    return plan;
  }
  // Bytes appended behind the end of what the last rewrite wrote or left go behind the target.
  const std::uint64_t end = (*state)->end;
  plan.zeros = forms.zeros;
  if ((*state)->zeros_from < end) plan.zeros.push_back({(*state)->zeros_from, end});
  plan.keep_from = end;
  plan.recorded = kept;
  plan.appended = *length > end || kept > 0;
  plan.offsets = *length == end ? before
                                : before.then(end, static_cast<std::int64_t>(restored_len + kept) -
                                                       static_cast<std::int64_t>(end));
  return plan;
}

Status restore_file(const fs::path& resolved_home, const FileRewrite& entry, const RewritePlan& plan) {
  if (!plan.keep_from) return {};
  auto opened = open_rewrite(resolved_home, entry);
  if (!opened) return fail(opened.error());
  auto length = file_length(opened->file);
  if (!length) return fail(length.error());
  if (opened->path.identity != plan.identity || *length != plan.length || *plan.keep_from > *length)
    return fail(std::string(kFileInUse));
  const Bytes body = opened->backup.body();
  if (body.size() != plan.body_len) return fail(std::string(kFileInUse));
  // What the last recorded rewrite kept goes first, then what was appended behind where it (or
  // the migration's rewrite) ended. Those bytes exist in no backup, and a rewrite cut short moves
  // some of them and not others: they are written down first, with where they lie now.
  std::optional<OpenRecord> earlier;
  if (plan.recorded > 0) {
    auto read = open_rewrite_record(entry.backup);
    if (!read) return fail(read.error());
    if (!*read || (*read)->kept_size != plan.recorded) return fail(std::string(kFileInUse));
    earlier = std::move(*read);
  }
  const std::uint64_t appended = *length - *plan.keep_from;
  RewriteRecord record{*length, plan.offsets, earlier ? earlier->record.placed : std::vector<RewriteRecord::Placed>{},
                       plan.zeros};
  record.turns_seen = plan.turns_seen;
  if (appended > 0) record.placed.push_back({*plan.keep_from, plan.recorded, appended});
  const Bytes kept = (earlier ? earlier->kept() : Bytes{}).then(in_file(opened->file.fd(), *plan.keep_from, appended));
  Bytes content = Bytes{in_memory(plan.header)}.then(body);
  std::optional<OpenRecord> written;
  if (kept.size() > 0) {
    if (auto r = write_rewrite_record(entry.backup, record, kept); !r) return r;
    // The rewrite overwrites the file the kept bytes were copied from: they are read back from
    // the record.
    auto reread = open_rewrite_record(entry.backup);
    if (!reread) return fail(reread.error());
    if (!*reread || (*reread)->kept_size != kept.size()) return fail(std::string(kFileInUse));
    written = std::move(*reread);
    content = content.then(written->kept());
  }
  // In place, like the migration's own rewrite: the file keeps its identity, mode and owner.
  if (auto r = write_content(opened->file, content); !r) return r;
  test_hooks::reached("restore_file");
  return {};
}

}  // namespace oxtaven::thread_provider
