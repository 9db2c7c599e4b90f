#pragma once
// A conversation Codex reverted: `thread/revert` continues it in a new rollout file,
// `rollout-<time>-<thread id>_<revision id>.jsonl`, whose session header names the file it
// continues as its `history_base` (`thread_id`: the id that file's turn rows are kept under, the
// thread's own id for the first file, a revision id for a later one). The thread's row names the
// newest file; the turn rows of each file stay under that file's own id and count in that file.
// A thread's history is every file its revisions chain to.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/thread_history/rollout_header.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

// How many files one thread's history may span; a longer chain is refused.
inline constexpr std::size_t kMaxHistoryFiles = 256;

// The id a rollout file's turn rows are kept under: the revision id its name carries behind the
// thread's id, else the thread's id.
std::string rows_key(std::string_view thread_id, const std::filesystem::path& rollout);

// The `history_base`.`thread_id` a session header names; none when it names no history base.
// Errors: "会话历史链接无效，账号未切换" for a base that is not an object with a plain id.
Result<std::optional<std::string>> history_base_key(std::string_view header);

// One earlier file of a thread's history, found and validated (never through a symbolic link).
struct HistoryFile {
  std::string key;
  ValidatedPath path;
};

// The files the history of `thread_id` chains to behind the file at `current` (whose header is
// `header`), newest first. The chain is followed one file at a time, at most kMaxHistoryFiles
// deep; each base is looked for beside the file that names it, then in the home's `sessions`
// (three folder levels) and `archived_sessions`. Errors: "会话历史链接无效，账号未切换" for a
// chain that loops, runs too deep, names a base twice, or whose base is a link or missing.
Result<std::vector<HistoryFile>> earlier_history_files(const std::filesystem::path& resolved_home,
                                                       std::string_view thread_id, const ValidatedPath& current,
                                                       std::string_view header);

// The regular file (never a link) whose rows go under `key` in the history of `thread_id`,
// looked for the way a history base is: beside `beside`, then in the home's rollout folders.
// None when there is none. Errors: "会话历史链接无效，账号未切换" when more than one file carries
// that name, or the search meets more entries than it looks at.
Result<std::optional<std::filesystem::path>> find_history_file(const std::filesystem::path& resolved_home,
                                                               const std::filesystem::path& beside,
                                                               std::string_view thread_id, std::string_view key);

}  // namespace oxtaven::thread_provider
