#pragma once
// Builds Codex homes for the thread-history tests and the benchmark: `state_5.sqlite` with the
// `threads` table, `thread_history_1.sqlite` with the two offset tables (only the columns the
// migration touches), and rollout files in `sessions/` and `archived_sessions/` whose offsets
// in the history database are real line positions.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace oxtaven::testing {

// How the provider appears in a rollout file's session header.
enum class HeaderShape {
  kCompact,            // "model_provider":"x"
  kSpacedColon,        // "model_provider" : "x"
  kTrailingSpaces,     // "model_provider":"x"   } (ThreadSpec::trailing_spaces spaces)
  kTopLevelDuplicate,  // a second "model_provider" key with the same value outside `payload`
  kUnicodeEscaped,     // the value written entirely with \u escapes
  kOtherType,          // "type":"turn_context" instead of "session_meta"
};

struct ThreadSpec {
  std::string id;
  std::string provider;                        // the index row's model_provider
  std::optional<std::string> header_provider;  // the header's; defaults to `provider`
  std::optional<std::string> header_id;        // payload.id; defaults to `id`
  HeaderShape shape = HeaderShape::kCompact;
  int trailing_spaces = 0;
  bool archived = false;   // archived_sessions/ instead of sessions/YYYY/MM/DD/
  bool write_file = true;  // false: the row names a rollout file that does not exist
  std::size_t turns = 2;   // each turn is one row in thread_turns
  std::size_t lines_per_turn = 2;
  std::size_t line_bytes = 120;  // approximate length of each line behind the header
};

struct HomeSpec {
  std::vector<ThreadSpec> threads;
  bool history_database = true;
  bool wal = true;  // Codex keeps its databases in WAL mode
};

// Creates the databases and files under `home` (created if missing) and returns each thread's
// rollout path, in the order of `spec.threads`. Throws std::runtime_error on failure.
std::vector<std::filesystem::path> make_codex_home(const std::filesystem::path& home, const HomeSpec& spec);

// Every row of the three tables as text, one per line, for exact before/after comparisons.
// NULL, integers and texts are told apart ("NULL", "5", "'x'").
std::string dump_index(const std::filesystem::path& home);

// Runs SQL on one of the home's databases (tests use it to tamper with rows).
void exec_sql(const std::filesystem::path& database, const std::string& sql);

// Every regular file below `folder`, keyed by its path relative to `folder`, with its bytes.
std::map<std::string, std::string> read_tree(const std::filesystem::path& folder);

// The session header line (line feed included) that make_codex_home writes for `thread`.
std::string session_header(const ThreadSpec& thread);

}  // namespace oxtaven::testing
