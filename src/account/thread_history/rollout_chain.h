#pragma once
// A conversation Codex reverted: `thread/revert` continues it in a new rollout file,
// `rollout-<time>-<thread id>_<revision id>.jsonl`, whose session header names the file it
// continues as its `history_base` (`thread_id`: the id that file's turn rows are kept under, the
// thread's own id for the first file, a revision id for a later one). The thread's row names the
// newest file; the turn rows of each file stay under that file's own id and count in that file.
// A thread's history is every file its revisions chain to.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The `history_base`.`end_byte_offset` a session header names, when it names a base with one as
// a plain unsigned integer.
std::optional<std::uint64_t> history_base_offset(std::string_view header);

// The rollout files of one Codex home, listed once per operation when first asked for: the
// home's `sessions` (three folder levels) and `archived_sessions`, links never followed (a link
// is listed as the entry it is, never as what it points at), at most kMaxSearchEntries entries
// looked at. Every lookup after that is a search of the list, however many conversations ask.
// Errors of the listing: the system's text, or "会话历史链接无效，账号未切换" when it meets more
// entries than it looks at.
class RolloutFolders {
 public:
  explicit RolloutFolders(std::filesystem::path resolved_home) : home_(std::move(resolved_home)) {}
  const std::filesystem::path& home() const { return home_; }

  // Every entry whose name ends in `ending` (and is longer): those in the folder of `beside`
  // when there are any there, else all of them.
  Result<std::vector<std::filesystem::path>> ending_in(std::string_view ending, const std::filesystem::path& beside);

  // A file named for a thread: its first file (`key` the thread's id) or a revision.
  struct Named {
    std::string key;
    std::filesystem::path path;
  };
  // Every entry named for thread `id`, `rollout-…-<id>.jsonl` and `rollout-…-<id>_<key>.jsonl`,
  // in the order of their paths.
  Result<std::vector<Named>> named_for(std::string_view id);

 private:
  Status scan();
  void add(const std::filesystem::path& path);
  struct Entry {
    std::string reversed;  // the name, or the part of it in front of the revision id, reversed
    std::size_t at = 0;    // in paths_
  };
  std::filesystem::path home_;
  bool scanned_ = false;
  std::vector<std::filesystem::path> paths_;
  std::vector<Entry> by_name_;      // every name, reversed, in order
  std::vector<Entry> by_revision_;  // names with a revision id: the part in front of `_`, reversed
};

// The refusal of a conversation with two files of one name, which Codex may read either of:
// "会话历史链接无效，账号未切换：会话 <id> 有两个同名记录文件 <a> 和 <b>，请移走其中一个后重试".
std::string two_files_of_one_name(std::string_view thread_id, const std::filesystem::path& a,
                                  const std::filesystem::path& b);

// One earlier file of a thread's history, found and validated (never through a symbolic link).
struct HistoryFile {
  std::string key;
  ValidatedPath path;
};

// The files the history of `thread_id` chains to behind the file at `current` (whose header is
// `header`), newest first. The chain is followed one file at a time, at most kMaxHistoryFiles
// deep; each base is looked for beside the file that names it, then anywhere in `folders`. A
// base named for another conversation (a fork's, which continues its source's file) is not of
// this thread: the history ends there. Errors: "会话历史链接无效，账号未切换" for a chain that
// loops, runs too deep, names a base twice, or whose base is a link or missing, and the listing's.
Result<std::vector<HistoryFile>> earlier_history_files(RolloutFolders& folders, std::string_view thread_id,
                                                       const ValidatedPath& current, std::string_view header);

// The regular file (never a link) whose rows go under `key` in the history of `thread_id`,
// looked for the way a history base is: beside `beside`, then anywhere in `folders`. None when
// there is none. Errors: two_files_of_one_name's when more than one file carries that name, and
// the listing's.
Result<std::optional<std::filesystem::path>> find_history_file(RolloutFolders& folders,
                                                               const std::filesystem::path& beside,
                                                               std::string_view thread_id, std::string_view key);

}  // namespace oxtaven::thread_provider
