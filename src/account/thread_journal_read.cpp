// Reading the thread journal and session headers through the strict reader. The journal's
// wire shape (tuples for `files`, the offset rows and `identity`) is declared here and turned
// into the records the migration uses.
#include <tuple>

#include "account/thread_journal.h"
#include "account/thread_json.h"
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
                             strict_json::field("temporary_backups", &Pending::temporary_backups));
}

}  // namespace wire

Result<nlohmann::json> parse_json_value(std::string_view text) { return strict_json::parse(text); }

Result<Pending> parse_pending(std::string_view text) {
  auto read = strict_json::read<wire::Pending>(text);
  if (!read) return fail(read.error());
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
  return out;
}

}  // namespace oxtaven::thread_provider
