#pragma once
// The per-account state of the WeChat connection that survives worker restarts: the iLink
// long-poll cursor, each peer's Codex thread and latest context token, and the keys of the
// messages already answered.
//
// One JSON file per account in the app data folder, written privately and atomically. Loading
// and saving take no lock: the last save wins, and the atomic rename means a reader always sees
// one whole version.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/strict_json.h"
#include "weixin/ilink_records.h"

namespace oxtaven::connect::session_store {

inline constexpr std::size_t kMaxEntries = 512;
inline constexpr std::size_t kMaxTextBytes = 16384;  // per map key, map value or processed key
// The cursor is kept as long as the iLink client accepts it, so a reload never loses it.
inline constexpr std::size_t kMaxCursorBytes = weixin::kMaxCursorBytes;
inline constexpr std::uint64_t kStateFileLimit = 4194304;

// Both maps order peer ids by their UTF-8 bytes: the file's order and the order of eviction.
using PeerMap = std::map<std::string, std::string>;

// What the worker's loop remembers for one account. A plain value; nothing is written until
// ConnectSessionStore::save. After load() and after every setter: the cursor is at most 262144
// bytes, every map key and value is non-blank and at most 16384 bytes, every processed key 1 to
// 16384 bytes, and no collection holds more than 512 entries.
struct ConnectState {
  std::string getUpdatesBuf;                      // the long-poll cursor; empty: poll without one
  PeerMap threadIds;                              // peer id -> Codex thread id
  PeerMap contextTokens;                          // peer id -> latest context token
  std::deque<std::string> processedMessageKeys;  // dedup keys, oldest first

  // Byte-for-byte membership; an empty key is never processed. A key over 16384 bytes stands
  // for its digest (see processed_key_form), in both calls.
  bool is_processed(std::string_view key) const;
  // Appends a key (untrimmed) unless it is empty or already present (which keeps its place); the
  // oldest keys go past 512. A key over 16384 bytes is remembered by its digest.
  void mark_processed(std::string_view key);
  // Record the trimmed peer id with the trimmed value, ignoring blank or oversized input (the
  // limit is tested on the untrimmed texts); a full map then evicts its smallest peer id, which
  // may be the new one.
  void set_thread_id(std::string_view peer_id, std::string_view thread_id);
  void set_context_token(std::string_view peer_id, std::string_view context_token);
  // A new login of the account: forget the cursor, the context tokens and the processed keys,
  // keep the Codex threads.
  void reset_transport();
  // Brings a state read from a file within the invariants above.
  void normalize();

  friend bool operator==(const ConnectState&, const ConnectState&) = default;
};

inline auto json_record(strict_json::Tag<ConnectState>) {
  using S = ConnectState;
  using strict_json::field;
  using strict_json::or_default;
  return strict_json::record("ConnectState", field("getUpdatesBuf", &S::getUpdatesBuf, or_default),
                             field("threadIds", &S::threadIds, or_default),
                             field("contextTokens", &S::contextTokens, or_default),
                             field("processedMessageKeys", &S::processedMessageKeys, or_default));
}

// How a processed key is stored: the key itself up to 16384 bytes, else "sha256:" and the hex
// digest of its bytes, so a long key is still remembered while the file stays bounded.
std::string processed_key_form(std::string_view key);

// The account id trimmed, "default" when blank, with '/', ':', '\' and NUL replaced by '_'.
std::string sanitize_account_id(std::string_view account_id);
// While the map holds more than 512 entries, drop its smallest key.
void trim_map(PeerMap& map);

// The pretty JSON form of a state file (two-space indentation, no trailing newline).
std::string state_to_json(const ConnectState& state);

class ConnectSessionStore {
 public:
  // `weixin-connect-state-<sanitised id>.json` in the app data folder, or
  // `weixin-connect-state.json` when the id sanitises to exactly "default". An id too long for a
  // file name is replaced by the SHA-256 hex digest of its sanitised form.
  static ConnectSessionStore default_for_account(std::string_view account_id);

  const std::filesystem::path& path() const { return path_; }

  // The normalised state; a missing file is the empty state.
  // Errors (outer text): "微信连接状态文件过大" over 4 MiB; "无法读取微信连接状态 <path>" over the
  // system's error; "无法解析微信连接状态 <path>" over the JSON reader's error.
  ChainResult<ConnectState> load() const;
  // Replaces the file atomically with mode 0600. Errors: the folder's or the private writer's
  // text, with no context added; the former file stays on failure.
  ChainResult<void> save(const ConnectState& state) const;

 private:
  explicit ConnectSessionStore(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace oxtaven::connect::session_store
