#pragma once
// Telling the forms of a rewritten rollout file apart: the form it had before the migration and
// the migrated one, each followed by the lines a writer appended since, and what an in-place
// rewrite between them leaves when it is cut short at any byte.
//
// A rewrite writes the whole new content from the start and then cuts the file to its length. A
// kill can stop it between any two pages, and between the write and the cut; a power loss can
// stop it anywhere. Codex may append lines after such a stop. A file counts as finished only when
// it is exactly one form followed by whole lines; anything else is a cut rewrite, or a file some
// other program changed.
#include <cstdint>
#include <optional>
#include <string_view>

namespace oxtaven::thread_provider {

// True when `bytes` is empty or consists of whole lines, each a JSON object ended by a line feed,
// as Codex appends them. The last bytes of a line (what a cut rewrite leaves of the longer form,
// a lone line feed among them) never are.
bool whole_lines(std::string_view bytes);

// Where the lines appended after a cut rewrite begin in `current`, when `current` is what a
// rewrite between the `shorter` and the `longer` form left, in either direction, followed by
// whole lines: every byte within the shorter form is the byte of one form or the other, and the
// bytes behind it (up to the longer form's length) are the longer form's, or zero where a power
// loss left a grown file unwritten. Of the possible ends the last one is taken.
std::optional<std::uint64_t> cut_rewrite_end(std::string_view current, std::string_view shorter,
                                             std::string_view longer);

// The same for a rewrite that kept bytes behind the restored form: it wrote `target` over a file
// of `old_len` bytes whose bytes from the target's length on were `old_tail`. Within the shorter
// form every byte must still be the byte of one form or the other; the bytes between there and
// the old length are of both versions of the kept bytes and are not told apart.
struct KeptRewrite {
  std::string_view restored;  // restored header and body
  std::string_view other;     // the other form's header and body
  std::string_view kept;      // what the rewrite put behind `restored`: the target is both
  std::uint64_t old_len = 0;
  std::string_view old_tail;
};
std::optional<std::uint64_t> cut_kept_rewrite_end(std::string_view current, const KeptRewrite& rewrite);

}  // namespace oxtaven::thread_provider
