// Placing a thread's offset rows on its rollout file's lines, reading single bytes where a row
// would start and end, so a long conversation is never read whole.
#include "account/thread_history/offset_rebuild.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "base/os_error.h"

namespace oxtaven::thread_provider {

namespace {

class FileBytes {
 public:
  static Result<FileBytes> of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(os_error_text(errno));
    return FileBytes(fd, st.st_size);
  }
  std::int64_t size() const { return size_; }
  // The byte at `at`, or -1 outside the file or when it cannot be read.
  int at(std::int64_t at) const {
    if (at < 0 || at >= size_) return -1;
    unsigned char c = 0;
    return ::pread(fd_, &c, 1, at) == 1 ? c : -1;
  }
  bool line_end_at(std::int64_t end) const { return end > 0 && end <= size_ && at(end - 1) == '\n'; }

 private:
  FileBytes(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::int64_t size_;
};

// 2: the turn starts a line and ends one; 1: it is glued onto a torn line and ends one; 0: neither.
int turn_fit(const FileBytes& file, std::int64_t start, std::optional<std::int64_t> end) {
  if (start <= 0 || file.at(start) != '{') return 0;
  if (end && (*end < start || !file.line_end_at(*end))) return 0;
  return file.at(start - 1) == '\n' ? 2 : 1;
}

// Whether a turn from `start` to `end` lies on the zeros a lost page left: it begins a line and
// its first and last bytes are zeros inside the file.
bool on_lost_page(const FileBytes& file, std::int64_t start, std::optional<std::int64_t> end) {
  if (start <= 0 || file.at(start - 1) != '\n' || file.at(start) != 0) return false;
  return !end || (*end > start && *end <= file.size() && file.at(*end - 1) == 0);
}

}  // namespace

Result<bool> rebuild_offsets_from_lines(const Database& db, std::string_view thread_id, int fd,
                                        const std::vector<std::int64_t>& shifts, const AppendedRows* appended,
                                        bool hand_back) {
  auto file = FileBytes::of(fd);
  if (!file) return fail(file.error());
  auto rows = snapshot_offsets(db, thread_id);
  if (!rows) return fail(rows.error());
  std::vector<std::int64_t> moves{0};
  for (std::int64_t shift : shifts)
    if (shift != 0) moves.push_back(shift);

  // The move `appended` gives an offset counted before the restore, or none.
  const auto behind_stop = [&](std::int64_t offset) -> std::optional<std::int64_t> {
    if (!appended || offset <= 0 || static_cast<std::uint64_t>(offset) < appended->from) return std::nullopt;
    return offset - appended->map(offset);
  };
  bool placed = true, codex_behind = false;
  // Every turn has bytes of its own, so no two rows start on the same line. Two rows can name the
  // same offset, though, when Codex appended over the place of a line a power loss took and the
  // restore put that line back in front of it: the older row keeps the line, and the newer one
  // must find its own or be handed back. Rows are placed oldest first.
  std::vector<TurnOffsets*> by_age;
  for (auto& turn : rows->turns) by_age.push_back(&turn);
  std::stable_sort(by_age.begin(), by_age.end(),
                   [](const TurnOffsets* a, const TurnOffsets* b) { return a->rowid < b->rowid; });
  std::unordered_set<std::int64_t> taken;
  for (TurnOffsets* row : by_age) {
    TurnOffsets& turn = *row;
    if (!turn.start || *turn.start <= 0) continue;
    int best = 0;
    std::int64_t chosen = 0;
    std::vector<std::int64_t> tried = moves;
    if (auto move = behind_stop(*turn.start); move && turn.rowid > appended->seen) {
      tried.insert(tried.begin(), *move);
      codex_behind = true;
    }
    std::optional<std::int64_t> over_lost_page;
    for (std::int64_t move : tried) {
      if (taken.contains(*turn.start - move)) continue;
      const std::optional<std::int64_t> end = turn.end ? std::optional(*turn.end - move) : std::nullopt;
      if (int fit = turn_fit(*file, *turn.start - move, end); fit > best) best = fit, chosen = move;
      if (best == 2) break;
      if (!over_lost_page && on_lost_page(*file, *turn.start - move, end)) over_lost_page = move;
    }
    if (best == 0) {
      placed = false;
      // A row whose turn a power loss took keeps pointing at that turn's zeros where they lie now,
      // never past the file, for the files nobody hands back.
      if (over_lost_page) chosen = *over_lost_page;
    }
    *turn.start -= chosen;
    if (turn.end && *turn.end > 0) *turn.end -= chosen;
    if (best > 0) taken.insert(*turn.start);
  }
  for (auto& projection : rows->projections) {
    if (!projection.next || *projection.next <= 0) continue;
    bool found = false;
    std::vector<std::int64_t> tried = moves;
    if (auto move = behind_stop(*projection.next); move && codex_behind) tried.insert(tried.begin(), *move);
    for (std::int64_t move : tried)
      if (file->line_end_at(*projection.next - move)) {
        *projection.next -= move;
        found = true;
        break;
      }
    if (!found) {
      placed = false;
      // Read up to the end of a lost page: it stays at the end of those zeros where they lie now.
      for (std::int64_t move : tried)
        if (const std::int64_t next = *projection.next - move; next > 0 && file->at(next - 1) == 0) {
          *projection.next = next;
          break;
        }
    }
  }
  if (!placed && hand_back) {
    if (auto r = hand_back_thread_offsets(db, thread_id); !r) return fail(r.error());
    return false;
  }
  auto restore = OffsetRestore::prepare(db);
  if (!restore) return fail(restore.error());
  for (const auto& turn : rows->turns)
    if (auto r = restore->turn(turn, thread_id); !r) return fail(r.error());
  for (const auto& projection : rows->projections)
    if (auto r = restore->projection(projection, thread_id); !r) return fail(r.error());
  return placed;
}

}  // namespace oxtaven::thread_provider
