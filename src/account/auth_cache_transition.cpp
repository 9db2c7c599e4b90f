// Applying, undoing and recording a Transition.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "account/auth_cache.h"
#include "account/auth_cache_json.h"
#include "base/files.h"
#include "base/os_error.h"

namespace oxtaven::auth_cache {
namespace {

constexpr const char* kFileChanged = "个人认证文件已变化，已保留文件并停止恢复";

}  // namespace

Status move_checked(const fs::path& codex_home, const Move& move, bool reverse) {
  const std::string& source_rel = reverse ? move.to : move.from;
  const std::string& destination_rel = reverse ? move.from : move.to;
  auto source = checked_path(codex_home, source_rel);
  if (!source) return fail(source.error());
  auto destination = checked_path(codex_home, destination_rel);
  if (!destination) return fail(destination.error());
  auto source_bytes = read(*source);
  if (!source_bytes) return fail(source_bytes.error());
  auto destination_bytes = read(*destination);
  if (!destination_bytes) return fail(destination_bytes.error());

  const std::string& expected = move.auth.hash;
  if (*source_bytes && !*destination_bytes) {
    if (hash(**source_bytes) != expected) return fail(kFileChanged);
    // A login written to the destination after the check above must survive: the rename never
    // replaces an existing file.
    if (auto moved = fs_ops::rename_noreplace(*source, *destination); !moved)
      return fail(moved.error() == os_error_text(EEXIST) ? kFileChanged : "无法移动个人认证，请确认客户端已退出");
  } else if (!*source_bytes && *destination_bytes) {
    // Already moved by an earlier run: only the mode and the check below remain.
    if (hash(**destination_bytes) != expected) return fail(kFileChanged);
  } else {
    return fail(kFileChanged);
  }

  if (destination_rel == kAuthFile) {
    if (auto r = auth_cache_permissions::restore(*destination, move.auth.permissions); !r) return r;
  } else if (!(reverse && !move.private_destination)) {
    if (auto r = auth_cache_permissions::protect(*destination); !r) return r;
  }

  auto moved = read(*destination);
  if (!moved) return fail(moved.error());
  if (!*moved || hash(**moved) != expected) return fail("个人认证移动后校验失败");
  return {};
}

Status Transition::apply(const fs::path& codex_home) const {
  for (const Move& move : moves)
    if (auto r = move_checked(codex_home, move, false); !r) return r;
  if (auto r = save_state(codex_home, after); !r) return r;
  return sync_directories(codex_home);
}

Status Transition::rollback(const fs::path& codex_home) const {
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    const Move& move = *it;
    auto to = checked_path(codex_home, move.to);
    if (!to) return fail(to.error());
    auto to_bytes = read(*to);
    if (!to_bytes) return fail(to_bytes.error());
    if (*to_bytes) {
      const std::string found = hash(**to_bytes);
      if (found == move.auth.hash) {
        if (auto r = move_checked(codex_home, move, true); !r) return r;
        continue;
      }
      // Another move of this plan may have its untouched source at this place (auth.json
      // before it was put aside, say); anything else is content nobody planned.
      const bool planned = std::any_of(moves.begin(), moves.end(), [&](const Move& other) {
        return other.from == move.to && other.auth.hash == found;
      });
      if (!planned) return fail("个人认证恢复目标发生变化，已保留恢复记录");
    }
    auto from = checked_path(codex_home, move.from);
    if (!from) return fail(from.error());
    auto from_bytes = read(*from);
    if (!from_bytes) return fail(from_bytes.error());
    if (*from_bytes && hash(**from_bytes) == move.auth.hash) continue;  // this move never happened
    return fail("个人认证文件发生变化，已保留恢复记录");
  }
  if (auto r = save_state(codex_home, before); !r) return r;
  return sync_directories(codex_home);
}

std::vector<fs::path> Transition::archives(const fs::path& codex_home) const {
  std::vector<fs::path> out;
  for (const Move& move : moves)
    if (move.to.find("/preserved-") != std::string::npos) out.push_back(codex_home / move.to);
  return out;
}

Status Transition::save_state(const fs::path& codex_home, const std::optional<SavedAuth>& record) {
  const fs::path target = codex_home / kStateFile;
  if (!record) {
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) return fail("无法更新认证暂存状态");
    return {};
  }
  std::string text;
  try {
    text = to_json(*record).dump();
  } catch (const std::exception&) {
    return fail("无法记录认证暂存状态");
  }
  if (!connect::write_private_file_atomic(target, text)) return fail("无法保存认证暂存状态");
  return {};
}

Status Transition::sync_directories(const fs::path& codex_home) {
  for (const fs::path& folder : {codex_home, codex_home / kCacheDir})
    if (!fs_ops::flush_path(folder)) return fail("无法持久化认证切换状态");
  return {};
}

}  // namespace oxtaven::auth_cache
