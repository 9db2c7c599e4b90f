#include "account/thread_history/base_growth.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "account/thread_history/rollout_header.h"
#include "account/thread_history/thread_migration_steps.h"
#include "base/os_error.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBadChain = "会话历史链接无效，账号未切换";

// The one file whose rows go under `key`, whatever conversation it belongs to: a first file
// (`…-<key>.jsonl`) or a revision (`…_<key>.jsonl`). None when there is none.
Result<std::optional<fs::path>> file_of_key(RolloutFolders& folders, std::string_view thread_id, std::string_view key,
                                            const fs::path& beside) {
  std::vector<fs::path> found;
  for (const std::string& ending : {"-" + std::string(key) + ".jsonl", "_" + std::string(key) + ".jsonl"}) {
    auto named = folders.ending_in(ending, beside);
    if (!named) return fail(named.error());
    found.insert(found.end(), named->begin(), named->end());
  }
  if (found.empty()) return std::optional<fs::path>{};
  // Beside the naming file first, as Codex looks for it.
  const auto near = std::count_if(found.begin(), found.end(), [&](const fs::path& p) {
    return p.parent_path() == beside.parent_path();
  });
  if (near == 1)
    return std::optional<fs::path>{*std::find_if(
        found.begin(), found.end(), [&](const fs::path& p) { return p.parent_path() == beside.parent_path(); })};
  if (found.size() != 1) return fail(two_files_of_one_name(thread_id, found[0], found[1]));
  return std::optional<fs::path>{found.front()};
}

Result<std::string> first_line_of(const fs::path& resolved_home, const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kBadChain));
  auto valid = validate_path(resolved_home, path);
  if (!valid) return fail(valid.error());
  int fd = ::open(valid->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail(os_error_text(errno));
  auto line = read_first_line(fd);
  ::close(fd);
  return line;
}

}  // namespace

Result<std::int64_t> BaseGrowth::of_base(std::string_view thread_id, std::string_view header, const fs::path& beside) {
  auto base = history_base_key(header);
  if (!base) return fail(base.error());
  if (!*base) return std::int64_t{0};
  return of_key(thread_id, **base, beside);
}

Result<std::int64_t> BaseGrowth::of_key(std::string_view thread_id, const std::string& key, const fs::path& beside) {
  // The chain from `key` back to the first base whose growth is known (or that names none), then
  // each growth from there forward: a file's growth includes its own base offset's.
  struct Link {
    std::string key;
    std::string header;
    std::optional<std::string> base;
  };
  std::vector<Link> chain;
  std::string next = key;
  fs::path near = beside;
  while (!growth_.contains(next)) {
    if (chain.size() >= kMaxHistoryFiles ||
        std::any_of(chain.begin(), chain.end(), [&](const Link& l) { return l.key == next; }))
      return fail(std::string(kBadChain));
    auto path = file_of_key(folders_, thread_id, next, near);
    if (!path) return fail(path.error());
    if (!*path) {
      growth_[next] = 0;
      break;
    }
    auto header = first_line_of(folders_.home(), **path);
    if (!header) return fail(header.error());
    auto base = history_base_key(*header);
    if (!base) return fail(base.error());
    chain.push_back({next, std::move(*header), *base});
    if (!*base) break;
    next = **base;
    near = **path;
  }
  for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
    const std::int64_t shift = link->base ? growth_.at(*link->base) : 0;
    auto provider = header_provider(link->header);
    std::int64_t grows = 0;
    if (provider && *provider && **provider == from_) {
      auto replaced = replace_header(link->header, from_, to_, shift);
      // A header that does not rewrite refuses the migration when it is examined.
      if (replaced) grows = replaced->delta;
    }
    growth_[link->key] = grows;
  }
  return growth_.at(key);
}

Status BaseGrowth::check(const Pending& pending) const {
  std::unordered_map<std::string_view, std::int64_t> grown;
  for (const auto& file : pending.files) grown.emplace(file.id, file.delta);
  // A file that keeps its provider has a patch of its own that moves its offset.
  std::unordered_map<std::string, bool> followed;
  for (const auto& patch : pending.headers)
    if (kept_provider(pending, patch.id)) followed.emplace(patch.path.string(), true);
  for (const auto& use : uses_) {
    if (followed.contains(use.path.string())) continue;
    auto found = grown.find(use.base);
    const std::int64_t moved = found == grown.end() ? 0 : found->second;
    if (moved != use.shift) return fail(naming(kBadChain, use.thread, use.path));
  }
  return {};
}

}  // namespace oxtaven::thread_provider
