#pragma once
// Codex's own per-thread writer lock. While Codex has a thread loaded (a running `codex exec`,
// or an idle thread held by `codex app-server`) it holds an exclusive flock on
// `thread-writer-locks/<thread id>.lock` in the Codex home and keeps the rollout file open for
// appending; it never locks the rollout file itself. Holding that lock while a thread is
// examined and changed keeps Codex from loading it meanwhile, and refuses a thread Codex holds.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "account/thread_history/rollout_header.h"
#include "base/error.h"

namespace oxtaven::thread_provider {

inline constexpr std::string_view kWriterLockFolder = "thread-writer-locks";

// How many writer locks one migration or roll back may hold at once, each with its thread's
// rollout file open beside it. First raises the process's soft descriptor limit as far as the
// system allows; then leaves room beside the descriptors the process already has open, so a
// history of any size goes through in batches of this many.
// Errors: "可打开的文件数不足，账号未切换，请关闭部分程序后重试" when not even a small batch fits.
Result<std::size_t> lock_batch_size();

// The writer locks one migration or roll back holds, at most `capacity` at a time (the caller
// lets go of a batch before it takes the next); all are released when the value is dropped.
class WriterLocks {
 public:
  WriterLocks(std::filesystem::path codex_home, std::size_t capacity)
      : home_(std::move(codex_home)), capacity_(capacity) {}
  WriterLocks(const WriterLocks&) = delete;
  WriterLocks& operator=(const WriterLocks&) = delete;
  ~WriterLocks();

  // Takes the lock of `thread_id` without waiting (creating the folder and the lock file the way
  // Codex does when they are missing); a lock this set already holds is not taken again.
  // Errors: "会话仍在被其他程序使用，请退出后重试切换" when another process holds it;
  // "会话编号无效，已停止切换" for an id that is no plain file name; the system's text otherwise.
  Status hold(std::string_view thread_id);
  // hold, after letting go of every lock held when the batch is full and `thread_id` is not in it.
  Status hold_in_batch(std::string_view thread_id);

  bool full() const { return held_.size() >= capacity_; }
  bool holds(std::string_view thread_id) const { return held_.contains(std::string(thread_id)); }
  // Lets go of every lock held, and closes the files kept with them.
  void release();

  // Keeps one file of a thread's history open (and locked) with the thread's writer lock, from
  // its examination to its change, which saves finding, opening and locking it again. A thread's
  // history may span several files: each is kept under its own `file_key` (the id its turn rows
  // go under), never under the thread's. The thread's lock must be held.
  void keep(std::string_view thread_id, std::string_view file_key, RolloutFile file);
  // The file kept under `file_key`, handed over; none when none is kept.
  std::optional<RolloutFile> take(std::string_view file_key);

 private:
  Status open_folder();

  std::filesystem::path home_;
  std::size_t capacity_;
  int folder_ = -1;
  std::unordered_map<std::string, int> held_;
  std::unordered_map<std::string, RolloutFile> kept_;
};

}  // namespace oxtaven::thread_provider
