#pragma once
// Rollout files: where they may lie, the exclusive lock while one is examined or written, and
// their first line, the session header that names the thread's model provider.
//
// Only the header is ever read here (at most 1 MiB + 1 byte); every byte behind it keeps its
// place because the history database records offsets into the file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "account/thread_history/rollout_bytes.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

inline constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;

// Device and inode of a file; the device is the system's value widened to 64 bits.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A rollout path that resolved (links followed) to a place inside `sessions` or
// `archived_sessions` of the Codex home, with the identity of the file it resolved to.
struct ValidatedPath {
  std::filesystem::path path;
  FileIdentity identity;
};

// `resolved_home` must already be canonical. Errors: the system's text when the path cannot be
// resolved (a missing file included), or "会话文件位于当前数据目录之外，账号未切换".
Result<ValidatedPath> validate_path(const std::filesystem::path& resolved_home, const std::filesystem::path& path);

// An open rollout file holding an exclusive flock for as long as it stays open.
class RolloutFile {
 public:
  RolloutFile(RolloutFile&& other) noexcept : fd_(other.fd_), locked_length_(other.locked_length_) { other.fd_ = -1; }
  RolloutFile& operator=(RolloutFile&& other) noexcept;
  RolloutFile(const RolloutFile&) = delete;
  RolloutFile& operator=(const RolloutFile&) = delete;
  ~RolloutFile();

  int fd() const { return fd_; }
  // The length the file had when it was opened and locked.
  std::uint64_t locked_length() const { return locked_length_; }
  // Closes the file now, which releases the lock.
  void close();

 private:
  friend Result<RolloutFile> locked_file(const ValidatedPath& path);
  explicit RolloutFile(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::uint64_t locked_length_ = 0;
};

// Opens the validated file read-write without creating it and without following a final
// symbolic link, checks that it is the file that was validated, and locks it without waiting.
// Errors: the system's text of the open; "会话仍在被其他程序使用，请退出后重试切换" when the lock
// cannot be taken or the file is no longer the validated one.
Result<RolloutFile> locked_file(const ValidatedPath& path);

// The first line, its line feed included. Errors: "会话头不完整或超出支持范围，原始数据已保留" for an
// empty file, no line feed, or a line above 1 MiB; the system's text on an I/O error.
Result<std::string> read_header(const RolloutFile& file);

// Whether a write flushes the file before it returns, or leaves that to the caller, who flushes
// a batch of files together before anything relies on them.
enum class Flush { kNow, kByCaller };

// Overwrites the start of the file with `bytes` and flushes it. The caller passes a header of
// the length it replaces, so the file's length never changes.
Status write_header(const RolloutFile& file, std::string_view bytes, Flush flush = Flush::kNow);
// Replaces the file's whole content in place with `bytes` (written from the start piece by
// piece, then the file is cut to their length, flushed before the cut when it shrinks) and
// flushes it. The file keeps its identity and mode, so a program that
// holds it open keeps writing to the file everyone else reads; a write cut short leaves bytes of
// both versions, which the roll back recognises and finishes (rollout_forms.h).
Status write_content(const RolloutFile& file, const Bytes& bytes, Flush flush = Flush::kNow);

Result<FileIdentity> file_identity(const RolloutFile& file);
// Whether `path` (its final link not followed) still names the file of `identity`.
bool names_file(const std::filesystem::path& path, const FileIdentity& identity);
Result<std::uint64_t> file_length(const RolloutFile& file);

// The first line of any open file, as read_header reads it.
Result<std::string> read_first_line(int fd);

// The result of rewriting a header for another provider: the new buffer and how many bytes
// the first line grew (never negative).
struct HeaderReplacement {
  std::string buffer;
  std::int64_t delta = 0;
};

// Rewrites the provider in the session header at the start of `buffer` (the header alone or the
// whole file) from `from` to `to`, textually: the old value as the JSON writer encodes it is
// replaced, padded with spaces to keep its length where the new one is shorter, and the result
// must parse back to the header with only the provider changed. Everything behind the first
// line is carried over unchanged. A non-zero `base_shift` moves `payload`.`history_base`.
// `end_byte_offset` by as many bytes, the same way (padded where its new text is shorter): the
// header's base file grows by that much in the same migration. A header without such a plain
// integer member then fails as one whose provider field is not found.
Result<HeaderReplacement> replace_header(std::string_view buffer, std::string_view from, std::string_view to,
                                         std::int64_t base_shift = 0);

// `text` as a compact JSON string, quotation marks included.
std::string json_string(std::string_view text);

}  // namespace oxtaven::thread_provider
