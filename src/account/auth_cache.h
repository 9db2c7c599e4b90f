#pragma once
// The stash of the user's own Codex login while Codex points at the relay.
//
// The user's `auth.json` is moved into `backups-llm/managed-auth/personal.auth` of the Codex
// home, with a record (`state.json`) of its SHA-256 and mode, and moved back when the user
// returns to the own login. Every change is planned first as a Transition (verified moves plus
// the record before and after), so that the caller can journal it and undo it after a failure
// or a crash. Nothing here deletes an auth file: files are only moved, and a file that must not
// be overwritten is put aside under `preserved-<uuid>.auth`.
//
// All paths inside a Transition are relative to the Codex home, with '/' separators. The
// functions keep no state and take no lock: callers hold the configuration locks.
// Errors are the user-facing texts; a system error's own text is dropped except in the
// permission texts of auth_cache_permissions.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/auth_permissions.h"
#include "base/error.h"

namespace oxtaven::auth_cache {

namespace fs = std::filesystem;

inline constexpr std::string_view kAuthFile = "auth.json";
inline constexpr std::string_view kCacheDir = "backups-llm/managed-auth";
inline constexpr std::string_view kPersonalAuth = "backups-llm/managed-auth/personal.auth";
inline constexpr std::string_view kStateFile = "backups-llm/managed-auth/state.json";

// The hash and full mode of an auth file.
struct SavedAuth {
  std::string hash;  // SHA-256, 64 lower-case hex digits
  auth_cache_permissions::Permissions permissions;
  friend bool operator==(const SavedAuth&, const SavedAuth&) = default;
};

// One verified rename, `from` -> `to`, of a file whose content and mode were `auth` when planned.
struct Move {
  std::string from;
  std::string to;
  SavedAuth auth;
  bool private_destination = false;  // `to` is personal.auth or a preserved file
  friend bool operator==(const Move&, const Move&) = default;
};

struct Transition {
  std::vector<Move> moves;          // applied in order, undone in reverse
  std::optional<SavedAuth> before;  // the stash record before the change (written back by rollback)
  std::optional<SavedAuth> after;   // the stash record after the change (written by apply)
  friend bool operator==(const Transition&, const Transition&) = default;

  // Every move in order, then the record `after`, then the folder flushes. Stops at the first
  // error; moves already made stay made.
  Status apply(const fs::path& codex_home) const;
  // Undoes the moves from the last to the first, skipping those that never happened, then
  // writes back `before` and flushes the folders. A file whose content no move explains stops it
  // ("个人认证恢复目标发生变化，已保留恢复记录" / "个人认证文件发生变化，已保留恢复记录"); moves already
  // undone stay undone. Running it again after success changes nothing.
  Status rollback(const fs::path& codex_home) const;
  // Absolute paths of the preserved files this transition creates, in move order.
  std::vector<fs::path> archives(const fs::path& codex_home) const;

  // Writes `record` to state.json with the private writer, or removes state.json when empty.
  static Status save_state(const fs::path& codex_home, const std::optional<SavedAuth>& record);
  // Flushes the Codex home folder, then the cache folder.
  static Status sync_directories(const fs::path& codex_home);
};

// The move plan for the configuration about to be written; `to_relay` when it points Codex at the
// relay. No value: nothing has to move. When a plan is returned the cache folder exists with mode
// 0700 (its missing parents are created 0700 too); nothing else has changed.
Result<std::optional<Transition>> prepare(const fs::path& codex_home, bool to_relay);
// The plan that puts a stashed login aside for good; creates and changes nothing.
Result<std::optional<Transition>> sign_out(const fs::path& codex_home);

// The stash record when a complete stash is held; "个人认证暂存不完整，请先恢复账号切换" when only one
// of its two files exists or their hashes differ.
Result<std::optional<SavedAuth>> state(const fs::path& codex_home);
// The stashed login's bytes, when a stash is held.
Result<std::optional<std::string>> personal_auth(const fs::path& codex_home);
// Whether `auth.json` exists and holds a login.
Result<bool> active_login(const fs::path& codex_home);

// True when `bytes` are one JSON value, an object whose member `tokens` is an object.
bool has_login(std::string_view bytes);
std::string hash(std::string_view bytes);
// The whole file; no value when it does not exist.
Result<std::optional<std::string>> read(const fs::path& path);

// `relative` joined to the Codex home, after checking that it is plain names only, is `auth.json`
// or lies under `backups-llm/managed-auth/`, and that no component below the home is a symbolic
// link (components that do not exist yet are passed over; the home itself is not examined).
Result<fs::path> checked_path(const fs::path& codex_home, std::string_view relative);
// Renames the move's source to its destination (`to` -> `from` when `reverse`) after checking
// both paths and the source's hash; a move already made is recognised and not repeated. Then
// sets the destination's mode (the recorded mode for `auth.json`; private unless undoing a move
// to a non-private place) and verifies its hash again.
Status move_checked(const fs::path& codex_home, const Move& move, bool reverse);

}  // namespace oxtaven::auth_cache
