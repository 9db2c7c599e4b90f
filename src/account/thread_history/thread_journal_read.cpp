// Reading the thread journal and session headers through the strict reader. The journal's
// wire shape (tuples for `files`, the offset rows and `identity`) is declared here and turned
// into the records the migration uses.
#include <tuple>

#include "account/thread_history/thread_journal.h"
#include "account/thread_history/thread_json.h"
#include "base/strict_json.h"

namespace oxtaven::thread_provider {

namespace wire {

struct OffsetSnapshot {
  std::string id;
  std::vector<std::tuple<std::int64_t, std::optional<std::int64_t>, std::optional<std::int64_t>>> turns;
  std::vector<std::tuple<std::int64_t, std::optional<std::int64_t>>> projections;
};

struct HeaderPatch {
  std::string id;
  std::string path;
  std::tuple<std::uint64_t, std::uint64_t> identity;
  std::uint64_t file_len = 0;
  std::string original;
  std::string updated;
};

struct Pending {
  std::string from;
  std::string to;
  std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> files;
  std::vector<OffsetSnapshot> offsets;
  std::vector<HeaderPatch> headers;
  std::optional<std::string> temporary_backups;
  std::uint32_t format = 0;
  bool rebuild_offsets = false;
  bool keep_shorter_files = false;
  std::optional<std::int64_t> turns_seen;
  std::optional<std::uint64_t> restore_batches;
  std::vector<std::tuple<std::string, std::string, bool>> histories;
  std::vector<std::tuple<std::string, std::int64_t>> base_shifts;
  std::vector<std::tuple<std::string, std::string>> kept_providers;
};

constexpr auto json_record(strict_json::Tag<OffsetSnapshot>) {
  return strict_json::record("OffsetSnapshot", strict_json::field("id", &OffsetSnapshot::id),
                             strict_json::field("turns", &OffsetSnapshot::turns),
                             strict_json::field("projections", &OffsetSnapshot::projections));
}

constexpr auto json_record(strict_json::Tag<HeaderPatch>) {
  return strict_json::record(
      "HeaderPatch", strict_json::field("id", &HeaderPatch::id), strict_json::field("path", &HeaderPatch::path),
      strict_json::field("identity", &HeaderPatch::identity), strict_json::field("file_len", &HeaderPatch::file_len),
      strict_json::field("original", &HeaderPatch::original), strict_json::field("updated", &HeaderPatch::updated));
}

constexpr auto json_record(strict_json::Tag<Pending>) {
  return strict_json::record("Pending", strict_json::field("from", &Pending::from),
                             strict_json::field("to", &Pending::to),
                             strict_json::field("files", &Pending::files, strict_json::or_default),
                             strict_json::field("offsets", &Pending::offsets, strict_json::or_default),
                             strict_json::field("headers", &Pending::headers, strict_json::or_default),
                             strict_json::field("temporary_backups", &Pending::temporary_backups),
                             strict_json::field("format", &Pending::format, strict_json::or_default),
                             strict_json::field("rebuild_offsets", &Pending::rebuild_offsets,
                                                strict_json::or_default),
                             strict_json::field("keep_shorter_files", &Pending::keep_shorter_files,
                                                strict_json::or_default),
                             strict_json::field("turns_seen", &Pending::turns_seen),
                             strict_json::field("restore_batches", &Pending::restore_batches),
                             strict_json::field("histories", &Pending::histories, strict_json::or_default),
                             strict_json::field("base_shifts", &Pending::base_shifts, strict_json::or_default),
                             strict_json::field("kept_providers", &Pending::kept_providers, strict_json::or_default));
}

}  // namespace wire

Result<nlohmann::json> parse_json_value(std::string_view text) { return strict_json::parse(text); }

namespace {

// The reader's text with every value taken from the journal left out: an error may be shown or
// logged, and the journal holds session headers. The kind of a wrong value and the place stay.
std::string without_stored_values(const std::string& text) {
  constexpr std::string_view kKnownKeys[] = {"from", "to",       "files",    "offsets",  "headers",
                                             "temporary_backups", "id",     "path",     "identity",
                                             "file_len", "original", "updated", "turns", "projections",
                                             "format", "rebuild_offsets", "keep_shorter_files", "turns_seen",
                                             "restore_batches", "histories", "base_shifts", "kept_providers"};
  for (std::string_view lead : {"invalid type: ", "invalid value: "}) {
    if (!text.starts_with(lead)) continue;
    std::size_t expected = text.rfind(", expected ");
    if (expected == std::string::npos) return std::string(lead) + "a value";
    std::string_view found = std::string_view(text).substr(lead.size(), expected - lead.size());
    for (std::string_view kind : {"string", "integer", "floating point", "boolean", "character"})
      if (found.starts_with(kind) && found.size() > kind.size() && found[kind.size()] == ' ')
        return std::string(lead) + std::string(kind) + text.substr(expected);
    return text;  // kinds without a value: null, unit, map, sequence
  }
  constexpr std::string_view kDuplicate = "duplicate field `";
  if (text.starts_with(kDuplicate)) {
    std::size_t close = text.find('`', kDuplicate.size());
    if (close == std::string::npos) return "duplicate field";
    std::string_view key = std::string_view(text).substr(kDuplicate.size(), close - kDuplicate.size());
    for (std::string_view known : kKnownKeys)
      if (key == known) return text;
    return "duplicate field" + text.substr(close + 1);
  }
  return text;
}

}  // namespace

Result<Pending> parse_pending(std::string_view text) {
  auto read = strict_json::read<wire::Pending>(text);
  if (!read) return fail(without_stored_values(read.error()));
  Pending out{std::move(read->from), std::move(read->to), {}, {}, {}, std::nullopt};
  for (auto& [id, path, backup, delta] : read->files) out.files.push_back({std::move(id), path, backup, delta});
  for (auto& s : read->offsets) {
    OffsetSnapshot snapshot{std::move(s.id), {}, {}};
    for (auto& [rowid, start, end] : s.turns) snapshot.turns.push_back({rowid, start, end});
    for (auto& [rowid, next] : s.projections) snapshot.projections.push_back({rowid, next});
    out.offsets.push_back(std::move(snapshot));
  }
  for (auto& h : read->headers) {
    out.headers.push_back({std::move(h.id),
                           h.path,
                           {std::get<0>(h.identity), std::get<1>(h.identity)},
                           h.file_len,
                           std::move(h.original),
                           std::move(h.updated)});
  }
  if (read->temporary_backups) out.temporary_backups = std::filesystem::path(*read->temporary_backups);
  out.format = read->format;
  out.rebuild_offsets = read->rebuild_offsets;
  out.keep_shorter_files = read->keep_shorter_files;
  out.turns_seen = read->turns_seen;
  out.restore_batches = read->restore_batches;
  for (auto& [id, thread, earlier] : read->histories) out.histories.push_back({std::move(id), std::move(thread), earlier});
  for (auto& [id, shift] : read->base_shifts) out.base_shifts.push_back({std::move(id), shift});
  for (auto& [id, provider] : read->kept_providers) out.kept_providers.push_back({std::move(id), std::move(provider)});
  return out;
}

}  // namespace oxtaven::thread_provider
