#pragma once
// Later files of a conversation (a revision, or a fork's first file) name where their inherited
// history ends as a byte of their base file: `history_base`.`end_byte_offset`. A migration that
// grows the base's header moves every byte behind it, so each such file it rewrites moves that
// offset by as much in the same header rewrite (replace_header's `base_shift`).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "account/thread_history/rollout_chain.h"
#include "account/thread_history/thread_journal.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

// How many bytes a migration from `from` to `to` grows the header of the file whose rows go under
// a key: 0 for a file whose header names another provider or that is not there, else what
// replace_header reports for it, its own base's growth included. A file is found by its name
// (`…-<key>.jsonl` or `…_<key>.jsonl`), preferably beside the file that names it; each is read
// once per migration, and a chain of bases is followed one file at a time, at most
// kMaxHistoryFiles deep. Errors: "会话历史链接无效，账号未切换" for a base that is a link or a
// chain that loops or runs too deep; two_files_of_one_name's for a base named by two files; the
// system's and the header reader's texts.
class BaseGrowth {
 public:
  BaseGrowth(RolloutFolders& folders, std::string from, std::string to)
      : folders_(folders), from_(std::move(from)), to_(std::move(to)) {}

  // The growth of the base that `header` (of the file at `beside`, of conversation `thread_id`)
  // names; 0 when it names none.
  Result<std::int64_t> of_base(std::string_view thread_id, std::string_view header,
                               const std::filesystem::path& beside);

  // A file the migration looked at that names a base: `shift` is how far its migrated form moves
  // the base offset (0 for a file it leaves as it is).
  struct Use {
    std::string base;
    std::int64_t shift = 0;
    std::string thread;
    std::filesystem::path path;
  };
  void note(Use use) { uses_.push_back(std::move(use)); }

  // Whether every file noted moves its base offset by what `pending` grows its base by (nothing
  // for a base it does not list). Errors: "会话历史链接无效，账号未切换" naming the conversation
  // and the file that would be left pointing elsewhere in its base.
  Status check(const Pending& pending) const;

 private:
  Result<std::int64_t> of_key(std::string_view thread_id, const std::string& key, const std::filesystem::path& beside);
  RolloutFolders& folders_;
  std::string from_;
  std::string to_;
  std::unordered_map<std::string, std::int64_t> growth_;
  std::vector<Use> uses_;
};

}  // namespace oxtaven::thread_provider
