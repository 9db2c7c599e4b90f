#pragma once
// Codex's own per-thread writer lock. While Codex has a thread loaded (a running `codex exec`,
// or an idle thread held by `codex app-server`) it holds an exclusive flock on
// `thread-writer-locks/<thread id>.lock` in the Codex home and keeps the rollout file open for
// appending; it never locks the rollout file itself. Holding that lock while a thread is
// examined and changed keeps Codex from loading it meanwhile, and refuses a thread Codex holds.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"

namespace oxtaven::thread_provider {

inline constexpr std::string_view kWriterLockFolder = "thread-writer-locks";

// The writer locks one migration or roll back holds; all are released when the value is dropped.
class WriterLocks {
 public:
  explicit WriterLocks(std::filesystem::path codex_home) : home_(std::move(codex_home)) {}
  WriterLocks(const WriterLocks&) = delete;
  WriterLocks& operator=(const WriterLocks&) = delete;
  ~WriterLocks();

  // Takes the lock of `thread_id` without waiting (creating the folder and the lock file the way
  // Codex does when they are missing); a lock this set already holds is not taken again.
  // Errors: "会话仍在被其他程序使用，请退出后重试切换" when another process holds it;
  // "会话编号无效，已停止切换" for an id that is no plain file name; the system's text otherwise.
  Status hold(std::string_view thread_id);

 private:
  Status open_folder();

  std::filesystem::path home_;
  int folder_ = -1;
  std::unordered_map<std::string, int> held_;
};

}  // namespace oxtaven::thread_provider
