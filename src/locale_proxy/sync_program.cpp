#include "locale_proxy/sync_program.h"

#include <string>

#include "base/process.h"

namespace oxtaven::macos_proxy_runtime {
namespace {

// What the sync program answers to arguments not of its form.
constexpr int kUsageStatus = 2;
// Its standard error is not read here; a program that writes more than this is ended.
constexpr std::size_t kLongestErrorText = 4096;

}  // namespace

std::filesystem::path sync_program_beside(const std::filesystem::path& executable) {
  return executable.parent_path() / kSyncProgramName;
}

SyncProgramVerdict check_sync_program(const std::optional<std::filesystem::path>& program,
                                      std::chrono::milliseconds limit) {
  const std::string prefix(kSyncCannotStart);
  if (!program) return {SyncProgramCheck::Missing, prefix + "找不到程序位置"};
  std::error_code ec;
  const auto kind = std::filesystem::status(*program, ec).type();
  process::Command command(*program);
  auto output = process::run(command, {.in = process::Stdio::Null,
                                       .out = process::Stdio::Null,
                                       .err = process::Stdio::Pipe,
                                       .timeout = limit,
                                       .output_limit = kLongestErrorText});
  if (!output) {
    const bool missing = kind == std::filesystem::file_type::not_found;
    return {missing ? SyncProgramCheck::Missing : SyncProgramCheck::Broken, prefix + output.error()};
  }
  if (output->timed_out) return {SyncProgramCheck::Unanswered, prefix + "超时"};
  if (output->status.code() != kUsageStatus) return {SyncProgramCheck::Broken, prefix + output->status.display()};
  return {};
}

}  // namespace oxtaven::macos_proxy_runtime
