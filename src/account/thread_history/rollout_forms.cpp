#include "account/thread_history/rollout_forms.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace oxtaven::thread_provider {

namespace {

// The last line feed at or after `from` that a byte other than a line start follows (the file's
// last byte excepted), or none.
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
      if (piece[i] == '\n' && piece[i + 1] != '{') last = at + i;
    at += *n - 1;
  }
  return last;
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
    for (std::size_t i = 0; i < *n; ++i) {
      if (ok[i] || (current[i] == '\0' && at + i >= zeros_from)) continue;
      return at + i;
    }
    at += *n;
  }
  return limit;
}

}  // namespace

Bytes RewriteForms::target() const { return restored.then(kept); }

Result<std::optional<FileState>> recognise(int fd, std::uint64_t size, const RewriteForms& forms) {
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
  if (size < low) return std::optional<FileState>();
  auto unfollowed = last_unfollowed_line_feed(fd, low, size);
  if (!unfollowed) return fail(unfollowed.error());
  const auto appends_from = [&](std::uint64_t end) -> Result<bool> {
    if (end == size) return true;
    if (*unfollowed && **unfollowed >= end) return false;
    char first = 0;
    auto n = read_at(fd, &first, 1, end);
    if (!n) return fail(n.error());
    return *n == 1 && first == '{';
  };

  if (size >= target) {
    auto appended = appends_from(target);
    if (!appended) return fail(appended.error());
    if (*appended) {
      auto same = starts_with(fd, forms.target());
      if (!same) return fail(same.error());
      if (*same) return std::optional<FileState>(FileState{target, true});
    }
  }
  auto hold = versions_hold_until(fd, std::min(high, size), forms, zeros_from);
  if (!hold) return fail(hold.error());
  const auto cut_at = [&](std::uint64_t end) -> Result<bool> {
    if (end > *hold || end > size) return false;
    return appends_from(end);
  };
  if (ends_only) {
    for (std::uint64_t end : {high, low}) {
      auto found = cut_at(end);
      if (!found) return fail(found.error());
      if (*found) return std::optional<FileState>(FileState{end, false});
    }
    return std::optional<FileState>();
  }
  for (std::uint64_t end = std::min({high, size, *hold}) + 1; end-- > low;) {
    auto found = cut_at(end);
    if (!found) return fail(found.error());
    if (*found) return std::optional<FileState>(FileState{end, false});
  }
  return std::optional<FileState>();
}

}  // namespace oxtaven::thread_provider
