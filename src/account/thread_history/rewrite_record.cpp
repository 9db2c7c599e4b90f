#include "account/thread_history/rewrite_record.h"

#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <tuple>

#include "base/encoding.h"
#include "base/files.h"
#include "base/os_error.h"
#include "base/strict_json.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordSuffix = ".kept";
constexpr std::string_view kBadRecord = "会话追加内容记录无效，已保留恢复记录";

// The record's first line; the kept bytes follow it.
struct RecordLine {
  std::uint64_t old_len = 0;
  std::string old_tail;  // Base64: a cut can end inside a character
  std::vector<std::tuple<std::uint64_t, std::int64_t>> offsets;
};

constexpr auto json_record(strict_json::Tag<RecordLine>) {
  return strict_json::record("RewriteRecord", strict_json::field("old_len", &RecordLine::old_len),
                             strict_json::field("old_tail", &RecordLine::old_tail),
                             strict_json::field("offsets", &RecordLine::offsets));
}

}  // namespace

std::int64_t OffsetMap::operator()(std::int64_t offset) const {
  if (offset <= 0) return offset;
  std::int64_t shift = 0;
  for (const auto& segment : segments)
    if (static_cast<std::uint64_t>(offset) >= segment.from) shift = segment.shift;
  return offset + shift;
}

std::optional<std::int64_t> OffsetMap::operator()(std::optional<std::int64_t> offset) const {
  if (!offset) return offset;
  return (*this)(*offset);
}

OffsetMap OffsetMap::then(std::uint64_t from, std::int64_t shift) const {
  OffsetMap out = *this;
  out.segments.push_back({from, shift});
  return out;
}

OffsetSnapshot mapped(OffsetSnapshot snapshot, const OffsetMap& map) {
  for (auto& turn : snapshot.turns) {
    turn.start = map(turn.start);
    turn.end = map(turn.end);
  }
  for (auto& projection : snapshot.projections) projection.next = map(projection.next);
  return snapshot;
}

fs::path rewrite_record_path(const fs::path& backup) { return fs::path(backup.native() + std::string(kRecordSuffix)); }

Result<std::optional<RewriteRecord>> read_rewrite_record(const fs::path& backup) {
  const fs::path path = rewrite_record_path(backup);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<RewriteRecord>();
    return fail(os_error_text(errno));
  }
  // Only a plain file this program wrote into its own backup folder is a record.
  if (!S_ISREG(st.st_mode)) return fail(std::string(kBadRecord));
  auto bytes = fs_ops::read_file(path);
  if (!bytes) return fail(bytes.error());
  const std::size_t lf = bytes->find('\n');
  if (lf == std::string::npos) return fail(std::string(kBadRecord));
  auto line = strict_json::read<RecordLine>(std::string_view(*bytes).substr(0, lf));
  if (!line) return fail(line.error());
  auto tail = base64_decode(line->old_tail);
  if (!tail) return fail(tail.error());
  RewriteRecord out{line->old_len, std::string(tail->begin(), tail->end()), {}, bytes->substr(lf + 1)};
  for (const auto& [from, shift] : line->offsets) out.offsets.segments.push_back({from, shift});
  return std::optional<RewriteRecord>(std::move(out));
}

Status write_rewrite_record(const fs::path& backup, const RewriteRecord& record) {
  nlohmann::json offsets = nlohmann::json::array();
  for (const auto& segment : record.offsets.segments) offsets.push_back({segment.from, segment.shift});
  const nlohmann::json line = {
      {"old_len", record.old_len}, {"old_tail", base64_encode(record.old_tail)}, {"offsets", std::move(offsets)}};
  std::string bytes = line.dump();
  bytes.push_back('\n');
  bytes.append(record.kept);
  const fs::path path = rewrite_record_path(backup);
  if (auto r = connect::write_private_file_atomic(path, bytes); !r) return r;
  return fs_ops::flush_path(path.parent_path());
}

}  // namespace oxtaven::thread_provider
