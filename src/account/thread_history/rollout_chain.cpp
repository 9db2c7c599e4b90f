#include "account/thread_history/rollout_chain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "account/thread_history/thread_json.h"
#include "base/os_error.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBadChain = "会话历史链接无效，账号未切换";
constexpr std::size_t kMaxKeyBytes = 128;
// Folder entries looked at while searching the home for one base file; a larger tree is refused
// rather than walked without end.
constexpr std::size_t kMaxSearchEntries = 1'000'000;

// Ids end up in file names: only letters, digits and dashes.
bool plain_key(std::string_view key) {
  return !key.empty() && key.size() <= kMaxKeyBytes &&
         std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
         });
}

// The name ending of the file whose rows go under `key`.
std::string name_ending(std::string_view thread_id, std::string_view key) {
  if (key == thread_id) return "-" + std::string(thread_id) + ".jsonl";
  return "-" + std::string(thread_id) + "_" + std::string(key) + ".jsonl";
}

std::string reversed(std::string_view text) { return std::string(text.rbegin(), text.rend()); }

// Each entry of a list sorted by its reversed text whose text ends in `ending`.
template <class List, class Visit>
void each_ending(const List& list, std::string_view ending, Visit visit) {
  const std::string lead = reversed(ending);
  auto it = std::lower_bound(list.begin(), list.end(), lead,
                             [](const auto& entry, const std::string& text) { return entry.reversed < text; });
  for (; it != list.end() && it->reversed.starts_with(lead); ++it) visit(*it);
}

bool revision_name(std::string_view name, std::size_t cut) {
  return cut != std::string_view::npos && plain_key(name.substr(cut + 1, name.size() - cut - 7));
}

}  // namespace

Status RolloutFolders::scan() {
  if (scanned_) return {};
  std::size_t budget = kMaxSearchEntries;
  // Folders still to list, each with how many levels below it are listed too: one walk, no
  // recursion per level.
  std::vector<std::pair<fs::path, int>> folders{{home_ / "archived_sessions", 0}, {home_ / "sessions", 3}};
  while (!folders.empty()) {
    auto [folder, depth] = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) continue;  // a folder that is not there (or not a folder) holds no rollout file
    for (; it != end; it.increment(ec)) {
      if (ec) return fail(os_error_text(ec));
      if (budget-- == 0) return fail(std::string(kBadChain));
      const fs::file_status status = it->symlink_status(ec);
      if (ec) continue;
      if (fs::is_directory(status) && depth > 0) {
        folders.emplace_back(it->path(), depth - 1);
        continue;
      }
      add(it->path());
    }
  }
  const auto order = [](const Entry& a, const Entry& b) { return a.reversed < b.reversed; };
  std::sort(by_name_.begin(), by_name_.end(), order);
  std::sort(by_revision_.begin(), by_revision_.end(), order);
  scanned_ = true;
  return {};
}

void RolloutFolders::add(const fs::path& path) {
  const std::string name = path.filename().string();
  if (!name.starts_with("rollout-") || !name.ends_with(".jsonl")) return;
  const std::size_t at = paths_.size();
  paths_.push_back(path);
  by_name_.push_back({reversed(name), at});
  const std::size_t cut = name.rfind('_');
  if (revision_name(name, cut)) by_revision_.push_back({reversed(std::string_view(name).substr(0, cut)), at});
}

Result<std::vector<fs::path>> RolloutFolders::ending_in(std::string_view ending, const fs::path& beside) {
  if (auto r = scan(); !r) return fail(r.error());
  std::vector<fs::path> all, near;
  each_ending(by_name_, ending, [&](const Entry& entry) {
    if (entry.reversed.size() <= ending.size()) return;
    const fs::path& path = paths_[entry.at];
    all.push_back(path);
    if (path.parent_path() == beside.parent_path()) near.push_back(path);
  });
  return near.empty() ? all : near;
}

Result<std::vector<RolloutFolders::Named>> RolloutFolders::named_for(std::string_view id) {
  if (auto r = scan(); !r) return fail(r.error());
  std::vector<Named> out;
  const std::string first = name_ending(id, id);
  each_ending(by_name_, first, [&](const Entry& entry) {
    if (entry.reversed.size() > first.size()) out.push_back({std::string(id), paths_[entry.at]});
  });
  const std::string lead = "-" + std::string(id);
  each_ending(by_revision_, lead, [&](const Entry& entry) {
    if (entry.reversed.size() <= lead.size()) return;
    const fs::path& path = paths_[entry.at];
    out.push_back({rows_key(id, path), path});
  });
  std::sort(out.begin(), out.end(), [](const Named& a, const Named& b) { return a.path < b.path; });
  return out;
}

namespace {

// The one file whose rows go under `key`: beside `beside` when it lies there, else anywhere in
// the rollout folders. None when there is none.
Result<std::optional<fs::path>> find_base(RolloutFolders& folders, const fs::path& beside, std::string_view thread_id,
                                          std::string_view key) {
  auto found = folders.ending_in(name_ending(thread_id, key), beside);
  if (!found) return fail(found.error());
  if (found->empty()) return std::optional<fs::path>{};
  if (found->size() > 1) return fail(two_files_of_one_name(thread_id, (*found)[0], (*found)[1]));
  return std::optional<fs::path>{found->front()};
}

}  // namespace

std::string two_files_of_one_name(std::string_view thread_id, const fs::path& a, const fs::path& b) {
  return std::string(kBadChain) + "：会话 " + std::string(thread_id) + " 有两个同名记录文件 " + a.string() + " 和 " +
         b.string() + "，请移走其中一个后重试";
}

Result<std::optional<fs::path>> find_history_file(RolloutFolders& folders, const fs::path& beside,
                                                  std::string_view thread_id, std::string_view key) {
  auto found = find_base(folders, beside, thread_id, key);
  if (!found || !*found) return found;
  struct stat st {};
  if (::lstat((*found)->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::optional<fs::path>{};
  return found;
}

std::string rows_key(std::string_view thread_id, const fs::path& rollout) {
  const std::string name = rollout.filename().string();
  const std::string lead = "-" + std::string(thread_id) + "_";
  if (!name.ends_with(".jsonl")) return std::string(thread_id);
  const std::size_t at = name.rfind(lead);
  if (at == std::string::npos) return std::string(thread_id);
  std::string key = name.substr(at + lead.size(), name.size() - at - lead.size() - 6);
  return plain_key(key) ? key : std::string(thread_id);
}

Result<std::optional<std::string>> history_base_key(std::string_view header) {
  auto parsed = parse_json_value(header);
  if (!parsed) return fail(parsed.error());
  const nlohmann::json& h = *parsed;
  if (!h.is_object() || !h.contains("payload") || !h["payload"].is_object()) return std::optional<std::string>{};
  const nlohmann::json& payload = h["payload"];
  if (!payload.contains("history_base") || payload["history_base"].is_null()) return std::optional<std::string>{};
  const nlohmann::json& base = payload["history_base"];
  if (!base.is_object() || !base.contains("thread_id") || !base["thread_id"].is_string())
    return fail(std::string(kBadChain));
  std::string key = base["thread_id"].get<std::string>();
  if (!plain_key(key)) return fail(std::string(kBadChain));
  return std::optional<std::string>{std::move(key)};
}

std::optional<std::uint64_t> history_base_offset(std::string_view header) {
  auto parsed = parse_json_value(header);
  if (!parsed || !parsed->is_object() || !parsed->contains("payload")) return std::nullopt;
  const nlohmann::json& payload = (*parsed)["payload"];
  if (!payload.is_object() || !payload.contains("history_base")) return std::nullopt;
  const nlohmann::json& base = payload["history_base"];
  if (!base.is_object() || !base.contains("end_byte_offset") || !base["end_byte_offset"].is_number_unsigned())
    return std::nullopt;
  return base["end_byte_offset"].get<std::uint64_t>();
}

Result<std::vector<HistoryFile>> earlier_history_files(RolloutFolders& folders, std::string_view thread_id,
                                                       const ValidatedPath& current, std::string_view header) {
  std::vector<HistoryFile> out;
  std::set<std::string> keys{rows_key(thread_id, current.path)};
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen{{current.identity.device, current.identity.inode}};
  auto next = history_base_key(header);
  fs::path beside = current.path;
  while (next) {
    if (!*next) return out;
    const std::string key = std::move(**next);
    if (!keys.insert(key).second || out.size() + 1 >= kMaxHistoryFiles) return fail(std::string(kBadChain));
    auto found = find_base(folders, beside, thread_id, key);
    if (!found) return fail(found.error());
    if (!*found) return out;  // a base Codex no longer has ends the history
    struct stat st {};
    if (::lstat((*found)->c_str(), &st) != 0) return out;
    if (!S_ISREG(st.st_mode)) return fail(std::string(kBadChain));
    auto valid = validate_path(folders.home(), **found);
    if (!valid) return fail(valid.error());
    if (!seen.insert({valid->identity.device, valid->identity.inode}).second) return fail(std::string(kBadChain));
    int fd = ::open(valid->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(os_error_text(errno));
    auto line = read_first_line(fd);
    ::close(fd);
    if (!line) return fail(line.error());
    beside = valid->path;
    out.push_back({key, std::move(*valid)});
    next = history_base_key(*line);
  }
  return fail(next.error());
}

}  // namespace oxtaven::thread_provider
