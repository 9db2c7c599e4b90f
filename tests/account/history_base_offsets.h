// Where a fork's or a revision's inherited history ends: the `history_base`.`end_byte_offset` its
// header names, a byte of the file that keeps the base's turns. Whatever changed a file's length,
// every offset into it must still end one of its lines, and, where a test knows where the
// inherited history ends in the base's body, lie exactly there behind the base's header now.
#pragma once

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace oxtaven::testing {

namespace history_base_detail {
namespace fs = std::filesystem;

// A header line is a few kilobytes; anything longer is no header this check reads.
inline constexpr std::size_t kMaxHeader = 1 << 20;

inline std::optional<std::string> header_line(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line(kMaxHeader, '\0');
  in.read(line.data(), static_cast<std::streamsize>(line.size()));
  line.resize(static_cast<std::size_t>(in.gcount()));
  const std::size_t end = line.find('\n');
  if (end == std::string::npos) return std::nullopt;
  line.resize(end + 1);
  return line;
}

// The rollout files of the home, links never followed.
inline std::vector<fs::path> rollout_files(const fs::path& home) {
  std::vector<fs::path> out;
  for (const fs::path& root : {home / "sessions", home / "archived_sessions"}) {
    if (!fs::is_directory(fs::symlink_status(root))) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.symlink_status().type() == fs::file_type::regular && entry.path().extension() == ".jsonl")
        out.push_back(entry.path());
  }
  return out;
}

// The files whose turn rows are kept under `key`: `rollout-…-<key>.jsonl` (a thread's first
// file) or `rollout-…-<thread>_<key>.jsonl` (a revision). A conversation archived or put back
// between folders can leave two of one name, with the same bytes.
inline std::vector<fs::path> files_of(const std::vector<fs::path>& files, const std::string& key) {
  std::vector<fs::path> out;
  for (const auto& path : files) {
    const std::string stem = path.stem().string();
    if (stem.ends_with("-" + key) || stem.ends_with("_" + key)) out.push_back(path);
  }
  return out;
}

}  // namespace history_base_detail

struct HistoryBase {
  std::filesystem::path file;  // the file whose header names the base
  std::string key;             // `thread_id`: whose turn rows the base file keeps
  std::uint64_t offset = 0;    // `end_byte_offset`
  std::optional<std::uint64_t> ordinal;  // `end_ordinal_exclusive`: how many lines of the base it inherits
  std::vector<std::filesystem::path> base_files;  // the files of that key
};

// Every history base a rollout file of the home names.
inline std::vector<HistoryBase> history_bases(const std::filesystem::path& home) {
  namespace d = history_base_detail;
  const auto files = d::rollout_files(home);
  std::vector<HistoryBase> out;
  for (const auto& path : files) {
    const auto line = d::header_line(path);
    if (!line) continue;
    const auto header = nlohmann::json::parse(*line, nullptr, false);
    if (header.is_discarded() || !header.is_object() || !header.contains("payload") ||
        !header["payload"].is_object() || !header["payload"].contains("history_base"))
      continue;
    const auto& base = header["payload"]["history_base"];
    if (!base.is_object() || !base.contains("thread_id") || !base["thread_id"].is_string() ||
        !base.contains("end_byte_offset") || !base["end_byte_offset"].is_number_unsigned())
      continue;
    HistoryBase found{path, base["thread_id"].get<std::string>(), base["end_byte_offset"].get<std::uint64_t>(), {}, {}};
    if (base.contains("end_ordinal_exclusive") && base["end_ordinal_exclusive"].is_number_unsigned())
      found.ordinal = base["end_ordinal_exclusive"].get<std::uint64_t>();
    found.base_files = d::files_of(files, found.key);
    out.push_back(std::move(found));
  }
  return out;
}

// Where each file's inherited history ends, counted from the end of its base file's header:
// by the name of the file whose header names the base (a name stays when Codex archives).
using BaseEnds = std::map<std::string, std::uint64_t>;

// What is wrong with the home's history bases: each offset that ends no line of a file it names
// (or names no file), and each that lies elsewhere than `known` says the inherited history ends.
inline std::vector<std::string> history_base_faults(const std::filesystem::path& home, const BaseEnds& known = {}) {
  std::vector<std::string> faults;
  for (const auto& base : history_bases(home)) {
    const std::string named = base.file.filename().string() + ": history_base " + base.key + " at " +
                              std::to_string(base.offset);
    if (base.base_files.empty()) faults.push_back(named + " names no file");
    for (const auto& path : base.base_files) {
      std::ifstream in(path, std::ios::binary);
      const auto size = std::filesystem::file_size(path);
      char last = 0;
      if (base.offset > 0 && base.offset <= size) in.seekg(static_cast<std::streamoff>(base.offset - 1)).get(last);
      if (last != '\n')
        faults.push_back(named + " ends no line of " + path.filename().string() + " (" + std::to_string(size) +
                         " bytes)");
      const auto at = known.find(base.file.filename().string());
      const auto header = history_base_detail::header_line(path);
      if (at != known.end() && header && base.offset != header->size() + at->second)
        faults.push_back(named + ": the inherited history ends at " + std::to_string(header->size() + at->second) +
                         " of " + path.filename().string());
    }
  }
  return faults;
}

// Records, for each base not in `known` yet, where its inherited history ends as its header says
// now: a file Codex just wrote names the base in the form it had then. Codex may count the offset
// from its index while a stopped switch left the base's rows in the base's other form; the end
// of the line the header's `end_ordinal_exclusive` counts to is where that history ends then.
inline void learn_base_ends(const std::filesystem::path& home, BaseEnds& known) {
  for (const auto& base : history_bases(home)) {
    if (known.contains(base.file.filename().string()) || base.base_files.empty()) continue;
    std::ifstream in(base.base_files.front(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint64_t> ends;
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) ends.push_back(at + 1);
    if (ends.empty()) continue;
    const std::uint64_t header = ends.front();
    std::optional<std::uint64_t> end;
    if (std::find(ends.begin(), ends.end(), base.offset) != ends.end()) end = base.offset;
    if (!end && base.ordinal && *base.ordinal >= 1 && *base.ordinal <= ends.size()) end = ends[*base.ordinal - 1];
    if (end) known[base.file.filename().string()] = *end - header;
  }
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "\n  " + line;
  return out;
}

}  // namespace oxtaven::testing
