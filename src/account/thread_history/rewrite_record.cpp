#include "account/thread_history/rewrite_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <tuple>

#include "base/files.h"
#include "base/os_error.h"
#include "base/strict_json.h"

namespace oxtaven::thread_provider {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordSuffix = ".kept";
constexpr std::string_view kBadRecord = "会话追加内容记录无效，已保留恢复记录";

constexpr std::size_t kMaxRecordLine = 1024 * 1024;

// The record's first line; the kept bytes follow it.
struct RecordLine {
  std::uint64_t old_len = 0;
  std::vector<std::tuple<std::uint64_t, std::int64_t>> offsets;
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> placed;
  std::optional<std::vector<std::tuple<std::uint64_t, std::uint64_t>>> zeros;
  std::optional<std::int64_t> turns_seen;
};

constexpr auto json_record(strict_json::Tag<RecordLine>) {
  return strict_json::record("RewriteRecord", strict_json::field("old_len", &RecordLine::old_len),
                             strict_json::field("offsets", &RecordLine::offsets),
                             strict_json::field("placed", &RecordLine::placed),
                             strict_json::field("zeros", &RecordLine::zeros),
                             strict_json::field("turns_seen", &RecordLine::turns_seen));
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

Result<std::optional<OpenRecord>> open_rewrite_record(const fs::path& backup) {
  const fs::path path = rewrite_record_path(backup);
  // Only a plain file this program wrote into its own backup folder is a record.
  process::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT) return std::optional<OpenRecord>();
    if (errno == ELOOP) return fail(std::string(kBadRecord));
    return fail(os_error_text(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string(kBadRecord));
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(kMaxRecordLine, st.st_size)), '\0');
  auto n = read_at(fd.get(), head.data(), head.size(), 0);
  if (!n) return fail(n.error());
  const std::size_t lf = std::string_view(head.data(), *n).find('\n');
  if (lf == std::string::npos) return fail(std::string(kBadRecord));
  auto line = strict_json::read<RecordLine>(std::string_view(head).substr(0, lf));
  if (!line) return fail(std::string(kBadRecord));
  OpenRecord out{{line->old_len, {}, {}, {}}, std::move(fd), lf + 1, static_cast<std::uint64_t>(st.st_size) - (lf + 1)};
  for (const auto& [from, shift] : line->offsets) out.record.offsets.segments.push_back({from, shift});
  for (const auto& [at, from, size] : line->placed) {
    if (from > out.kept_size || size > out.kept_size - from) return fail(std::string(kBadRecord));
    out.record.placed.push_back({at, from, size});
  }
  out.record.zeros_listed = line->zeros.has_value();
  out.record.turns_seen = line->turns_seen;
  for (const auto& [from, to] : line->zeros.value_or(decltype(line->zeros)::value_type{})) {
    if (from > to || to > out.record.old_len) return fail(std::string(kBadRecord));
    out.record.zeros.push_back({from, to});
  }
  return std::optional<OpenRecord>(std::move(out));
}

Status write_rewrite_record(const fs::path& backup, const RewriteRecord& record, const Bytes& kept) {
  nlohmann::json offsets = nlohmann::json::array(), placed = nlohmann::json::array(), zeros = nlohmann::json::array();
  for (const auto& segment : record.offsets.segments) offsets.push_back({segment.from, segment.shift});
  for (const auto& p : record.placed) placed.push_back({p.at, p.from, p.size});
  for (const auto& z : record.zeros) zeros.push_back({z.from, z.to});
  nlohmann::json line = {{"old_len", record.old_len},
                         {"offsets", std::move(offsets)},
                         {"placed", std::move(placed)},
                         {"zeros", std::move(zeros)}};
  if (record.turns_seen) line["turns_seen"] = *record.turns_seen;
  std::string head = line.dump();
  head.push_back('\n');
  const fs::path path = rewrite_record_path(backup);
  const Bytes bytes = Bytes{in_memory(head)}.then(kept);
  if (auto r = connect::write_private_file_atomic_with(path, [&](int fd) { return bytes.append_to(fd); }); !r)
    return r;
  return fs_ops::flush_path(path.parent_path());
}

}  // namespace oxtaven::thread_provider
