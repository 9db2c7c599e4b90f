#include "account/thread_history/base_followers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "account/thread_history/rollout_header.h"
#include "account/thread_history/thread_migration_steps.h"
#include "base/process.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBadChain = "会话历史链接无效，账号未切换";
constexpr std::string_view kInUse = "会话仍在被其他程序使用，请退出后重试切换";

// The file whose rows go under `key`, opened for reading: at `recorded`, or found by its name
// (Codex may have moved it since, archiving its conversation).
process::OwnedFd open_file_of(RolloutFolders& folders, std::string_view key, const fs::path& recorded) {
  fs::path path = recorded;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    auto found = folders.ending_in("-" + std::string(key) + ".jsonl", recorded);
    if (!found || found->size() != 1) {
      found = folders.ending_in("_" + std::string(key) + ".jsonl", recorded);
      if (!found || found->size() != 1) return process::OwnedFd();
    }
    path = found->front();
  }
  auto valid = validate_path(folders.home(), path);
  if (!valid) return process::OwnedFd();
  return process::OwnedFd(::open(valid->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
}

// The first line of the file whose rows go under `key`, at `recorded` or found by its name.
std::optional<std::string> header_of(RolloutFolders& folders, std::string_view key, const fs::path& recorded) {
  process::OwnedFd fd = open_file_of(folders, key, recorded);
  if (!fd) return std::nullopt;
  auto line = read_first_line(fd.get());
  if (!line) return std::nullopt;
  return std::move(*line);
}

// Whether byte `offset` of the open file ends one of its lines.
bool ends_a_line(int fd, std::int64_t offset) {
  char byte = 0;
  return offset > 0 && ::pread(fd, &byte, 1, offset - 1) == 1 && byte == '\n';
}

// The two forms of a base the journal rewrites, original and migrated, and which of them an
// offset into it is counted in. Line ends are read from the base's backup (the file as the
// journal found it, in the form whose provider its header names) as far as it reaches: a stop
// inside the base's rewrite leaves a file in neither form. Beyond it (lines Codex wrote since)
// they are read from the file, whose header tells its form: the original one when it names the
// provider being left, else the migrated one (a header a stop tore included), unless the rewrite
// into that form was torn.
class BaseForms {
 public:
  enum Form { kOriginal, kMigrated };

  BaseForms(RolloutFolders& folders, const Pending& pending, const FileRewrite& entry, const Database* history)
      : delta_(entry.delta), file_(open_file_of(folders, entry.id, entry.path)) {
    if (!file_) return;
    auto header = read_first_line(file_.get());
    auto provider = header ? header_provider(*header) : Result<std::optional<std::string>>(std::nullopt);
    file_form_ = provider && *provider && **provider == pending.from ? kOriginal : kMigrated;
    read_backup(pending, entry);
    // A rewrite writes the header first: a file whose header names one form but that ends a line
    // where the backup's lines end in the other form and not where they end in its own is one a
    // kill tore on its way there (the old form's tail stays behind what was written), and behind
    // what was written its bytes, like its rows, still count in the other form. A file whose end
    // a power loss cut ends neither, and stays in its header's form.
    if (backup_header_ > 0) {
      const Form other = file_form_ == kMigrated ? kOriginal : kMigrated;
      if (!ends_a_line(file_.get(), backup_end_in(file_form_)) && ends_a_line(file_.get(), backup_end_in(other)))
        file_form_ = other;
      else if (other == backup_form_)
        find_appends_in_cut(entry.id, history);
    }
    read_gap(entry.id, history);
  }
  bool readable() const { return static_cast<bool>(file_); }

  // How many bytes in front of `offset`, counted in the file's form, its rewrite drops: the zeros
  // a grown rewrite whose new length landed without its pages left between the backup's lines and
  // what Codex appended behind them.
  std::int64_t dropped_before(std::int64_t offset) const {
    return gap_ > 0 && offset >= backup_end_in_file_ + gap_ ? gap_ : 0;
  }
  Form file_form() const { return file_form_; }

  // How far an offset behind the start of Codex's appends to a cut rewrite moves when the file goes
  // from `left` to the other form: the restore writes that form whole and keeps Codex's lines
  // behind it, as their rows say. None for any other offset.
  std::optional<std::int64_t> appended_move(std::int64_t offset, Form left) const {
    if (!appends_at_ || offset <= *appends_at_) return std::nullopt;
    return backup_end_in(left == kMigrated ? kOriginal : kMigrated) - *appends_at_;
  }

  // The form `offset` ends a line of, when it ends a line of one form only; else the file's.
  Form counted_in(std::int64_t offset) const {
    const bool original = ends_a_line_in(kOriginal, offset), migrated = ends_a_line_in(kMigrated, offset);
    return original != migrated ? (original ? kOriginal : kMigrated) : file_form_;
  }

 private:
  void read_backup(const Pending& pending, const FileRewrite& entry) {
    backup_ = process::OwnedFd(::open(entry.backup.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!backup_ || ::fstat(backup_.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    auto header = read_first_line(backup_.get());
    if (!header) return;
    auto provider = header_provider(*header);
    if (!provider || !*provider || (**provider != pending.from && **provider != pending.to)) return;
    backup_size_ = st.st_size;
    backup_header_ = static_cast<std::int64_t>(header->size()) + 1;
    backup_form_ = **provider == pending.from ? kOriginal : kMigrated;
  }

  // Where Codex's appends begin in a file whose grown rewrite a stop cut short of its end (a header
  // rewrite never shrinks): a kill that had written all but its last bytes, or a power loss that
  // kept the length the file had when the journal backed it up while the new pages landed. Codex
  // appended a line there, glued to the cut one: of the line starts between the two lengths with
  // the rewritten form's bytes in front, the last (the form's own last line can hold a '{'). A
  // line whose page the power loss lost too reads as zeros: then the first turn row Codex
  // recorded between the two lengths tells, as no row of the file's own lines starts there.
  // None when the rewritten form ends where it should with one of Codex's lines (or nothing)
  // behind it.
  void find_appends_in_cut(std::string_view key, const Database* history) {
    const std::int64_t old_end = backup_size_, new_end = backup_end_in(file_form_);
    const std::int64_t growth = new_end - old_end;  // the rewritten form's body lies later by it
    if (growth <= 0 || growth > kMaxGrowth) return;
    char byte = 0;
    if (ends_a_line(file_.get(), new_end) &&
        (::pread(file_.get(), &byte, 1, new_end) != 1 || byte == '{' || byte == '\0'))
      return;
    char between[kMaxGrowth] = {};
    const ssize_t got = ::pread(file_.get(), between, static_cast<std::size_t>(growth), old_end);
    constexpr std::int64_t kWindow = 16;
    for (ssize_t i = got; i-- > 0;) {
      if (between[i] != '{') continue;
      const std::int64_t at = old_end + i, from = std::max(at - kWindow, backup_header_ + growth);
      if (from >= at) continue;
      std::string in_file(static_cast<std::size_t>(at - from), '\0'), rewritten(in_file.size(), '\0');
      const auto size = static_cast<ssize_t>(in_file.size());
      if (::pread(file_.get(), in_file.data(), in_file.size(), from) == size &&
          ::pread(backup_.get(), rewritten.data(), rewritten.size(), from - growth) == size && in_file == rewritten) {
        appends_at_ = at;
        return;
      }
    }
    if (!history) return;
    auto turn = first_turn_start_between(*history, key, old_end, new_end - 1);
    if (turn && *turn) appends_at_ = **turn;
  }

  // Where the backup's lines end in `form`.
  std::int64_t backup_end_in(Form form) const {
    return backup_size_ + (form == backup_form_ ? 0 : form == kMigrated ? delta_ : -delta_);
  }

  // The zeros right behind the backup's lines in the file that a grown rewrite left: as many as
  // the header's change in length, followed by what Codex appended (or the file's end). More
  // zeros are a turn of Codex's own whose page was lost, which its row keeps: that row starts
  // right behind the rewrite's zeros when they are there too, as Codex appends where the stop
  // left the file's end. Without the index's rows such a run is taken for Codex's alone.
  void read_gap(std::string_view key, const Database* history) {
    if (backup_header_ == 0) return;
    backup_end_in_file_ = backup_end_in(file_form_);
    char bytes[65] = {};
    const std::int64_t growth = delta_ < 0 ? -delta_ : delta_;
    if (growth == 0 || growth >= static_cast<std::int64_t>(sizeof bytes)) return;
    const ssize_t got = ::pread(file_.get(), bytes, static_cast<std::size_t>(growth) + 1, backup_end_in_file_);
    if (got < growth || std::any_of(bytes, bytes + growth, [](char c) { return c != '\0'; })) return;
    if (got == growth || bytes[growth] != '\0') {
      gap_ = growth;
      return;
    }
    if (!history) return;
    const std::int64_t behind = backup_end_in_file_ + growth;
    auto turn = first_turn_start_between(*history, key, behind, behind);
    if (turn && *turn && **turn == behind) gap_ = growth;
  }

  bool ends_a_line_in(Form form, std::int64_t offset) const {
    if (backup_header_ > 0) {
      // The same byte of the body, counted behind the other form's header.
      const std::int64_t at = offset + (form == backup_form_ ? 0 : form == kMigrated ? -delta_ : delta_);
      if (at < backup_header_) return false;  // inside the header
      if (at <= backup_size_) return ends_a_line(backup_.get(), at);
      // Codex writes no empty line: a line feed right behind the form's end is the last byte of
      // a longer form that a kill left behind a shorter one, before its cut to length.
      if (at == backup_size_ + 1) return false;
    }
    const std::int64_t at = offset + (form == file_form_ ? 0 : form == kMigrated ? -delta_ : delta_);
    return ends_a_line(file_.get(), at);
  }

  std::int64_t delta_;
  process::OwnedFd file_, backup_;
  Form file_form_ = kMigrated, backup_form_ = kOriginal;
  std::int64_t backup_size_ = 0, backup_header_ = 0;  // 0: no backup to read
  std::int64_t backup_end_in_file_ = 0, gap_ = 0;
  std::optional<std::int64_t> appends_at_;  // where Codex appended to a cut rewrite
  static constexpr std::int64_t kMaxGrowth = 64;
};

// How far the offset in `header` moves with its base (see follow_bases), as the shift of the
// patch it gets (the patch's update is its original moved by it); none when it stays.
using ShiftOf = std::function<std::optional<std::int64_t>(std::string_view header)>;
ShiftOf shift_of(RolloutFolders& folders, const Pending& pending, std::string_view base_key, std::int64_t shift,
                 bool migrated_now, BaseChange change, const RowMoves* rows, const Database* history) {
  return [&folders, &pending, base_key, shift, migrated_now, change, rows, history](std::string_view header)
             -> std::optional<std::int64_t> {
    if (rows)
      if (auto offset = history_base_offset(header))
        if (auto row = rows->find(static_cast<std::int64_t>(*offset)); row != rows->end()) {
          if (row->first == row->second) return std::nullopt;
          return migrated_now ? row->first - row->second : row->second - row->first;
        }
    const std::int64_t move = migrated_now ? -shift : shift;
    if (change == BaseChange::kComing) {
      const std::int64_t moved = offset_move(folders, pending, header, base_key, move, history);
      return moved == 0 ? std::nullopt : std::optional(migrated_now ? -moved : moved);
    }
    return offset_move(folders, pending, header, base_key, -move, history) == 0 ? std::optional(shift)
                                                                                : std::nullopt;
  };
}

// One file `pending` gets a kept-provider patch for, when its offset moves.
Status follow(const std::string& thread, const std::string& key, const ValidatedPath& valid,
              const std::string& base_key, const ShiftOf& shift_of, bool migrated_now, Pending& pending) {
  const auto named = [&](const std::string& error) -> Status { return fail(naming(error, thread, valid.path)); };
  auto file = locked_file(valid);
  if (!file) return named(file.error());
  auto header = read_header(*file);
  if (!header) return named(header.error());
  if (auto base = history_base_key(*header); !base || !*base || **base != base_key) return fail(std::string(kInUse));
  const auto moved_by = shift_of(*header);
  if (!moved_by) return {};
  const std::int64_t shift = *moved_by;
  auto provider = header_provider(*header);
  if (!provider) return named(provider.error());
  if (!*provider) return named(std::string(kBadChain));
  auto moved = replace_header(*header, **provider, **provider, migrated_now ? -shift : shift);
  if (!moved) return named(moved.error());
  // The offset's new text is a digit longer than the old one and whatever padding follows it:
  // the header would change length, which would move every byte of this file too. The file
  // moved out of the home is no longer followed, so that clears it.
  if (moved->delta != 0) return fail(offset_outgrows_header(thread, valid.path));
  auto length = file_length(*file);
  if (!length) return named(length.error());
  std::string original = migrated_now ? std::move(moved->buffer) : *header;
  std::string updated = migrated_now ? std::move(*header) : std::move(moved->buffer);
  // The roll back checks the patch by making its update again from its original.
  auto again = replace_header(original, **provider, **provider, shift);
  if (!again || again->buffer != updated) return named(std::string(kBadChain));
  pending.headers.push_back({key, valid.path, valid.identity, *length, std::move(original), std::move(updated)});
  pending.base_shifts.push_back({key, shift});
  pending.kept_providers.push_back({key, std::move(**provider)});
  if (key != thread) pending.histories.push_back({key, thread, false});
  return {};
}

}  // namespace

std::int64_t offset_move(RolloutFolders& folders, const Pending& pending, std::string_view follower_header,
                         std::string_view base_key, std::int64_t change, const Database* history) {
  if (change == 0) return 0;
  auto offset = history_base_offset(follower_header);
  if (!offset) return change;
  const auto entry = std::find_if(pending.files.begin(), pending.files.end(),
                                  [&](const FileRewrite& f) { return f.id == base_key; });
  if (entry == pending.files.end() || (change != entry->delta && change != -entry->delta)) return change;
  const BaseForms forms(folders, pending, *entry, history);
  if (!forms.readable()) return change;
  const auto left = change == entry->delta ? BaseForms::kOriginal : BaseForms::kMigrated;
  if (auto moved = forms.appended_move(static_cast<std::int64_t>(*offset), left)) return *moved;
  const auto counted = forms.counted_in(static_cast<std::int64_t>(*offset));
  const std::int64_t dropped =
      counted == forms.file_form() ? forms.dropped_before(static_cast<std::int64_t>(*offset)) : 0;
  return (counted == left ? change : 0) - dropped;
}

std::string offset_outgrows_header(std::string_view thread_id, const fs::path& file) {
  return std::string(kBadChain) + "：会话 " + std::string(thread_id) + " 的接续位置无法随其来源会话移动，请将 " +
         file.string() + " 移到别处后重试";
}

BaseShifts shifts_of_rewrites(const Pending& pending) {
  BaseShifts out;
  for (const auto& entry : pending.files)
    if (entry.delta != 0 && entry.delta != INT64_MIN) out[entry.id] = entry.delta;
  return out;
}

RowMoves row_moves(const OffsetSnapshot& before, const OffsetSnapshot& after) {
  std::unordered_map<std::int64_t, std::int64_t> ends_after;  // by row id
  std::unordered_set<std::int64_t> taken;                     // every end a row has after
  for (const TurnOffsets& t : after.turns)
    if (t.end) {
      ends_after[t.rowid] = *t.end;
      taken.insert(*t.end);
    }
  RowMoves out;
  for (const TurnOffsets& t : before.turns) {
    if (!t.end || *t.end <= 0) continue;
    auto now = ends_after.find(t.rowid);
    if (now == ends_after.end() || now->second <= 0) continue;
    // A row that moved onto an end another row has now leaves an offset there ambiguous.
    if (now->second != *t.end && taken.contains(*t.end)) continue;
    out.emplace(*t.end, now->second);
  }
  return out;
}

Result<bool> follow_bases(RolloutFolders& folders, const Database& db, Pending& pending, WriterLocks& locks,
                          const BaseShifts& shifts, bool migrated_now, BaseChange change,
                          const RowMovesOf* moved_rows) {
  if (shifts.empty()) return false;
  if (change != BaseChange::kDone) moved_rows = nullptr;
  // The moves of the base read last: the forks of one conversation are often found one after
  // the other.
  std::optional<std::pair<std::string, RowMoves>> read_moves;
  auto rows = all_threads(db);
  if (!rows) return fail(rows.error());
  std::unordered_set<std::string> listed;
  for (const auto& patch : pending.headers) listed.insert(patch.id);
  for (const auto& entry : pending.files) listed.insert(entry.id);
  bool added = false;
  for (const ThreadRow& row : *rows) {
    auto valid = validate_path(folders.home(), row.rollout_path);
    if (!valid) continue;  // no file, or one outside the home: nothing of it is read
    std::string header;
    {
      process::OwnedFd fd(::open(valid->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
      if (!fd) continue;
      auto line = read_first_line(fd.get());
      if (!line) continue;  // a header that does not read names no base Codex could use
      header = std::move(*line);
    }
    std::vector<HistoryFile> files{{rows_key(row.id, valid->path), *valid}};
    auto earlier = earlier_history_files(folders, row.id, *valid, header);
    if (earlier) files.insert(files.end(), earlier->begin(), earlier->end());
    // A revision a later revert left out of the history still names its base, and the switch
    // moves every file named for the conversation: its offset follows its base too.
    auto named = folders.named_for(row.id);
    if (!named) return fail(named.error());
    for (auto& other : *named) {
      if (std::any_of(files.begin(), files.end(), [&](const HistoryFile& f) { return f.key == other.key; })) continue;
      if (auto checked = validate_path(folders.home(), other.path)) files.push_back({std::move(other.key), *checked});
    }
    bool locked = false;
    for (const HistoryFile& f : files) {
      if (listed.contains(f.key)) continue;
      std::optional<std::string> file_header =
          &f == &files.front() ? std::optional<std::string>(header) : header_of(folders, f.key, f.path.path);
      if (!file_header) continue;
      auto base = history_base_key(*file_header);
      if (!base || !*base) continue;
      auto shift = shifts.find(**base);
      if (shift == shifts.end() || shift->second == 0) continue;
      if (moved_rows && (!read_moves || read_moves->first != **base)) {
        read_moves.emplace(**base, RowMoves{});
        if (auto r = (*moved_rows)(**base, read_moves->second); !r) return fail(r.error());
      }
      const ShiftOf moved_by = shift_of(folders, pending, **base, shift->second, migrated_now, change,
                                        moved_rows ? &read_moves->second : nullptr, &db);
      // Read again under the lock: only a file that gets a patch holds the switch while loaded.
      if (!moved_by(*file_header)) continue;
      if (!locked) {
        if (auto r = locks.hold_in_batch(row.id); !r) return fail(r.error());
        locked = true;
      }
      const std::size_t patches = pending.headers.size();
      if (auto r = follow(row.id, f.key, f.path, **base, moved_by, migrated_now, pending); !r)
        return fail(r.error());
      listed.insert(f.key);
      added = added || pending.headers.size() > patches;
    }
  }
  return added;
}

}  // namespace oxtaven::thread_provider
