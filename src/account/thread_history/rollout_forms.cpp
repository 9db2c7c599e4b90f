#include "account/thread_history/rollout_forms.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace oxtaven::thread_provider {

bool whole_lines(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) return false;
    const std::string_view line = bytes.substr(0, lf);
    if (line.empty() || line.front() != '{' || !nlohmann::json::accept(line)) return false;
    bytes.remove_prefix(lf + 1);
  }
  return true;
}

namespace {

// Every byte of `current` below `limit` is the byte of `a` or of `b` at its place.
bool bytes_of_either(std::string_view current, std::string_view a, std::string_view b, std::size_t limit) {
  for (std::size_t i = 0; i < limit; ++i)
    if (current[i] != a[i] && current[i] != b[i]) return false;
  return true;
}

// The last end from `from` to `from` + (how far `current` follows `target`, zeros allowed) that
// whole lines follow. `target_at(i)` is the target's byte i.
template <class TargetAt>
std::optional<std::uint64_t> last_end_followed_by_lines(std::string_view current, std::size_t from, std::size_t to,
                                                        TargetAt target_at) {
  std::size_t end = from;
  while (end < to && end < current.size() && (current[end] == target_at(end) || current[end] == '\0')) ++end;
  for (std::size_t candidate = end + 1; candidate-- > from;)
    if (whole_lines(current.substr(candidate))) return candidate;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> cut_rewrite_end(std::string_view current, std::string_view shorter,
                                             std::string_view longer) {
  if (current.size() < shorter.size() || !bytes_of_either(current, shorter, longer, shorter.size()))
    return std::nullopt;
  return last_end_followed_by_lines(current, shorter.size(), longer.size(),
                                    [&](std::size_t i) { return longer[i]; });
}

std::optional<std::uint64_t> cut_kept_rewrite_end(std::string_view current, const KeptRewrite& rewrite) {
  const std::size_t common = std::min(rewrite.restored.size(), rewrite.other.size());
  const std::size_t target_len = rewrite.restored.size() + rewrite.kept.size();
  const std::size_t old_len = rewrite.old_len;
  if (current.size() < old_len || old_len < common ||
      !bytes_of_either(current, rewrite.restored, rewrite.other, common))
    return std::nullopt;
  if (target_len < old_len) {
    // Shrinking: until the file is cut to the target's length its old last bytes stay, and the
    // lines appended after a stop follow them.
    if (current.substr(target_len, old_len - target_len) != rewrite.old_tail) return std::nullopt;
    if (!whole_lines(current.substr(old_len))) return std::nullopt;
    return old_len;
  }
  // Growing: the file grew by whatever part of the target's end was written.
  return last_end_followed_by_lines(current, old_len, target_len, [&](std::size_t i) {
    return i < rewrite.restored.size() ? rewrite.restored[i] : rewrite.kept[i - rewrite.restored.size()];
  });
}

}  // namespace oxtaven::thread_provider
