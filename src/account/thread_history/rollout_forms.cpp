#include "account/thread_history/rollout_forms.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace oxtaven::thread_provider {

namespace {

// A byte that can begin what Codex appended: a line start, or a zero where a power loss lost
// Codex's page.
bool starts_append(char c) { return c == '{' || c == '\0'; }

// The last line feed at or after `from` that a byte other than a line start or a zero follows
// (the file's last byte excepted), or none.
Result<std::optional<std::uint64_t>> last_unfollowed_line_feed(int fd, std::uint64_t from, std::uint64_t size) {
  std::optional<std::uint64_t> last;
  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size - std::min(from, size))), '\0');
  for (std::uint64_t at = from; at + 1 < size;) {
    // Each piece overlaps the next by one byte, so a line feed at its end sees its follower.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size - at));
    auto n = read_at(fd, piece.data(), want, at);
    if (!n) return fail(n.error());
    if (*n < 2) break;
    for (std::size_t i = 0; i + 1 < *n; ++i)
      if (piece[i] == '\n' && !starts_append(piece[i + 1])) last = at + i;
    at += *n - 1;
  }
  return last;
}

// Where the run of zeros that holds `at` begins, looking no lower than `floor`; `at` itself when
// the byte there is no zero or lies at the end.
Result<std::uint64_t> zero_run_start(int fd, std::uint64_t at, std::uint64_t size, std::uint64_t floor) {
  if (at >= size || at <= floor) return at;
  char byte = 1;
  auto n = read_at(fd, &byte, 1, at);
  if (!n) return fail(n.error());
  if (*n != 1 || byte != '\0') return at;
  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, at - floor)), '\0');
  std::uint64_t start = at;
  while (start > floor) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), start - floor));
    auto got = read_at(fd, piece.data(), want, start - want);
    if (!got) return fail(got.error());
    if (*got != want) return start;
    std::size_t i = want;
    while (i > 0 && piece[i - 1] == '\0') --i;
    start -= want - i;
    if (i > 0) break;
  }
  return start;
}

// How far from the start every byte of the file is one of the versions `forms` allows at its
// place, looking no further than `limit`.
Result<std::uint64_t> versions_hold_until(int fd, std::uint64_t limit, const RewriteForms& forms,
                                          std::uint64_t zeros_from) {
  const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, limit));
  std::string current(piece, '\0'), version(piece, '\0');
  std::vector<char> ok(piece);
  for (std::uint64_t at = 0; at < limit;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece, limit - at));
    auto n = read_at(fd, current.data(), want, at);
    if (!n) return fail(n.error());
    if (*n == 0) return at;
    std::fill(ok.begin(), ok.begin() + static_cast<std::ptrdiff_t>(*n), 0);
    // Marks the bytes equal to `bytes` placed at `place` in the file.
    const auto mark = [&](const Bytes& bytes, std::uint64_t place) -> Status {
      if (at + *n <= place || at >= place + bytes.size()) return {};
      const std::uint64_t first = std::max(at, place);
      auto got = bytes.read(first - place, version.data(), static_cast<std::size_t>(at + *n - first));
      if (!got) return fail(got.error());
      for (std::size_t i = 0; i < *got; ++i)
        if (version[i] == current[first - at + i]) ok[first - at + i] = 1;
      return {};
    };
    if (auto r = mark(forms.restored, 0); !r) return fail(r.error());
    if (forms.other)
      if (auto r = mark(*forms.other, 0); !r) return fail(r.error());
    if (auto r = mark(forms.kept, forms.restored.size()); !r) return fail(r.error());
    for (const auto& placed : forms.placed)
      if (auto r = mark(placed.bytes, placed.at); !r) return fail(r.error());
    const auto zero_allowed = [&](std::uint64_t place) {
      if (place >= zeros_from) return true;
      for (const auto& range : forms.zeros)
        if (place >= range.from && place < range.to) return true;
      return false;
    };
    for (std::size_t i = 0; i < *n; ++i) {
      if (ok[i] || (current[i] == '\0' && zero_allowed(at + i))) continue;
      return at + i;
    }
    at += *n;
  }
  return limit;
}

// Where Codex's appends that the power loss stopping the migration's rewrite lost begin: the
// start of the turn Codex recorded that holds the first zero standing where the backup holds
// bytes, the end of a file cut short of its restored form, or the first byte of what Codex
// appended over such an end, or over bytes that read as the backup's (see RewriteForms::last_turn_at
// and first_appended).
// None when the bytes in front of the shorter form's length are all versions of theirs and no
// turn Codex appended since the stop starts there.
Result<std::optional<std::uint64_t>> codex_lost_from(int fd, std::uint64_t size, const RewriteForms& forms,
                                                     std::uint64_t low, std::uint64_t zeros_from) {
  using Found = std::optional<std::uint64_t>;
  if (!forms.last_turn_at || forms.old_len || !forms.other) return Found();
  const std::uint64_t limit = std::min(low, size);
  auto held = versions_hold_until(fd, limit, forms, zeros_from);
  if (!held) return fail(held.error());
  // A turn Codex appended since the stop in front of the shorter form lies where Codex's lost
  // appends began or behind, though its bytes may read as the backup's.
  const std::uint64_t until = std::min(*held, forms.first_appended.value_or(*held));
  if (until == limit && size >= low) return Found();
  // Other bytes than zeros there are what Codex appended over the end the power loss left (a
  // turn, a torn line): whether they start where that end can lie is for the caller to check.
  return forms.last_turn_at(0, until);
}

// Whether the bytes from `end` on, behind a loss in front of the shorter form, can be Codex's: a
// lost page reads as zeros or as the file ending there; other bytes are Codex's only where a turn
// it recorded since the migration is their first line (at `end`, or behind a torn line it glued
// onto: a line start that its row ends with that line), or where that line is a torn one Codex
// never ended. A line that no such turn starts is another program's, written over what it cut
// away: a row of Codex's whose offset now lies inside it was cut away with the bytes it replaced.
Result<bool> codex_behind_loss(int fd, std::uint64_t end, std::uint64_t size, const RewriteForms& forms) {
  if (end >= size) return true;
  char first = 1;
  auto n = read_at(fd, &first, 1, end);
  if (!n) return fail(n.error());
  if (*n == 1 && first == '\0') return true;
  std::optional<std::uint64_t> line_end;
  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, size - end)), '\0');
  for (std::uint64_t at = end; at < size && !line_end;) {
    auto got = read_at(fd, piece.data(), piece.size(), at);
    if (!got) return fail(got.error());
    if (*got == 0) break;
    if (const void* lf = std::memchr(piece.data(), '\n', *got))
      line_end = at + static_cast<std::uint64_t>(static_cast<const char*>(lf) - piece.data());
    at += *got;
  }
  if (!line_end) return true;
  if (!forms.first_turn_at || !forms.appended_at || !forms.turn_spans) return false;
  for (std::uint64_t from = end; from <= *line_end;) {
    auto turn = forms.first_turn_at(from, *line_end);
    if (!turn) return fail(turn.error());
    if (!*turn) return false;
    from = **turn + 1;
    char start = 0;
    auto read = read_at(fd, &start, 1, **turn);
    if (!read) return fail(read.error());
    if (*read != 1 || start != '{') continue;
    auto spans = forms.turn_spans(**turn, *line_end + 1);
    if (!spans) return fail(spans.error());
    if (!*spans) continue;
    auto appended = forms.appended_at(**turn);
    if (!appended) return fail(appended.error());
    if (*appended) return true;
  }
  return false;
}

}  // namespace

Bytes RewriteForms::target() const { return restored.then(kept); }

namespace {

// The recognition; `look_lost`: the second look, for Codex's appends lost in front of the shorter
// form (codex_lost_from), taken only when the first found no state, since it reads the file.
Result<std::optional<FileState>> recognise_state(int fd, std::uint64_t size, const RewriteForms& forms,
                                                 bool look_lost) {
  const std::uint64_t target = forms.restored.size() + forms.kept.size();
  // Where the rewrite that was cut can have stopped. A recorded rewrite went from its old length
  // to the target's: a shrinking one left the one length or the other (the cut is one step), a
  // growing one any length between. Without a record it went between the two forms.
  std::uint64_t low, high, zeros_from;
  bool ends_only = false;
  if (forms.old_len) {
    low = std::min(*forms.old_len, target);
    high = std::max(*forms.old_len, target);
    ends_only = target < *forms.old_len;
    zeros_from = *forms.old_len;
  } else if (forms.other) {
    low = std::min(forms.restored.size(), forms.other->size());
    high = std::max(forms.restored.size(), forms.other->size());
    zeros_from = low;
  } else {
    low = high = zeros_from = target;
  }
  low = std::min(low, target);
  Result<std::optional<std::uint64_t>> lost = std::optional<std::uint64_t>();
  if (look_lost) lost = codex_lost_from(fd, size, forms, low, zeros_from);
  if (!lost) return fail(lost.error());
  if (*lost) zeros_from = std::min(zeros_from, **lost);
  else if (size < low || look_lost) return std::optional<FileState>();
  auto unfollowed = last_unfollowed_line_feed(fd, *lost ? std::min(low, **lost) : low, size);
  if (!unfollowed) return fail(unfollowed.error());
  const auto appends_from = [&](std::uint64_t end) -> Result<bool> {
    if (end == size) return true;
    if (*unfollowed && **unfollowed >= end) return false;
    char first = 0;
    auto n = read_at(fd, &first, 1, end);
    if (!n) return fail(n.error());
    return *n == 1 && starts_append(first);
  };
  // A run of zeros that goes on past `high` holds zeros of Codex's: no end splits it, so that the
  // run stays whole behind whichever end is taken.
  auto top = zero_run_start(fd, std::min(high, size), size, std::max(low, zeros_from));
  if (!top) return fail(top.error());
  if (*top < std::min(high, size) && forms.first_turn_at) {
    // The run may begin with zeros of ours: a turn Codex recorded inside it marks its append.
    auto turn = forms.first_turn_at(*top, std::min(high, size));
    if (!turn) return fail(turn.error());
    if (*turn) *top = **turn;
  }
  // Nor does an end lie behind a turn Codex appended since the stop, whatever the bytes in front
  // of that turn read as: Codex appends where the file ends.
  if (forms.first_appended) *top = std::min(*top, *forms.first_appended);
  // How far every byte is one of the versions: read only when the file is not simply finished,
  // since it compares the whole file against every form.
  std::optional<std::uint64_t> hold;
  // `end` where the last rewrite stopped: its target whole (finished) or a mix of versions in front.
  const auto stopped_at = [&](std::uint64_t end) -> Result<std::optional<FileState>> {
    if (end > *top) return std::optional<FileState>();
    auto appended = appends_from(end);
    if (!appended) return fail(appended.error());
    if (!*appended) return std::optional<FileState>();
    if (end == target) {
      auto same = starts_with(fd, forms.target());
      if (!same) return fail(same.error());
      if (*same) return std::optional<FileState>(FileState{end, true, zeros_from});
    }
    if (!hold) {
      auto held = versions_hold_until(fd, std::min(high, size), forms, zeros_from);
      if (!held) return fail(held.error());
      hold = *held;
    }
    if (end > *hold) return std::optional<FileState>();
    return std::optional<FileState>(FileState{end, false, zeros_from});
  };
  if (ends_only) {
    // The old length's tail and Codex's lost page behind the target can be the same zeros: a turn
    // Codex recorded at the target's length says the cut happened and its append began there.
    bool cut_done = false;
    if (forms.first_turn_at) {
      auto turn = forms.first_turn_at(low, low);
      if (!turn) return fail(turn.error());
      cut_done = turn->has_value();
    }
    const std::uint64_t ends[] = {cut_done ? low : high, cut_done ? high : low};
    for (std::uint64_t end : ends) {
      auto found = stopped_at(end);
      if (!found || *found) return found;
    }
    return std::optional<FileState>();
  }
  if (const auto first = forms.first_appended; *lost && first && *first >= **lost && *first <= std::min(high, size)) {
    // The first turn Codex appended since the stop starts where the stop left the file's end,
    // unless a torn line of Codex's came first.
    auto found = stopped_at(*first);
    if (!found || *found) return found;
  }
  for (std::uint64_t end = std::min(high, size) + 1; end-- > low;) {
    auto found = stopped_at(end);
    if (!found || *found) return found;
  }
  if (!*lost) return std::optional<FileState>();
  // In front of the shorter form, Codex's appends begin where the power loss left the file's end:
  // that end, or where a turn it recorded there begins.
  std::optional<std::uint64_t> end;
  if (size < low) end = size;
  else if (auto turn = forms.last_turn_at(**lost, low - 1); !turn) return fail(turn.error());
  else end = *turn;
  while (end && *end >= **lost) {
    auto codex = codex_behind_loss(fd, *end, size, forms);
    if (!codex) return fail(codex.error());
    auto found = *codex ? stopped_at(*end) : Result<std::optional<FileState>>(std::optional<FileState>());
    if (!found || *found) return found;
    if (*end == **lost) break;
    auto turn = forms.last_turn_at(**lost, *end - 1);
    if (!turn) return fail(turn.error());
    end = *turn;
  }
  return std::optional<FileState>();
}

}  // namespace

Result<std::optional<FileState>> recognise(int fd, std::uint64_t size, const RewriteForms& forms) {
  auto found = recognise_state(fd, size, forms, false);
  if (!found || *found || !forms.last_turn_at) return found;
  return recognise_state(fd, size, forms, true);
}

}  // namespace oxtaven::thread_provider
