#pragma once
// The remembered session of the account gateway, as it is kept in the keychain and handed to the
// page.
//
// Written form: compact JSON, {"session":{"userId","deviceId","deviceToken","displayToken"
// [,"accountEmail"]},"lastUsedAt"}, keys in that order, `accountEmail` left out when absent.
// Read form (keychain bytes and the page's argument): objects whose unknown keys are ignored and
// whose known keys may appear once; each record may also be an array of its fields in order
// (the session with four or five elements); `accountEmail` missing or null reads as absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/strict_json.h"

namespace oxtaven::commands {

struct PersistedDeviceSession {
  std::string user_id;
  std::string device_id;
  std::string device_token;
  std::string display_token;
  std::optional<std::string> account_email;
  friend bool operator==(const PersistedDeviceSession&, const PersistedDeviceSession&) = default;
};

struct PersistedSessionRecord {
  PersistedDeviceSession session;
  std::uint64_t last_used_at = 0;
  friend bool operator==(const PersistedSessionRecord&, const PersistedSessionRecord&) = default;

  nlohmann::ordered_json to_json() const;
};

inline auto json_record(strict_json::Tag<PersistedDeviceSession>) {
  using S = PersistedDeviceSession;
  return strict_json::record("PersistedDeviceSession", strict_json::field("userId", &S::user_id),
                             strict_json::field("deviceId", &S::device_id),
                             strict_json::field("deviceToken", &S::device_token),
                             strict_json::field("displayToken", &S::display_token),
                             strict_json::field("accountEmail", &S::account_email, strict_json::or_default))
      .accepting_array();
}
inline auto json_record(strict_json::Tag<PersistedSessionRecord>) {
  using R = PersistedSessionRecord;
  return strict_json::record("PersistedSessionRecord", strict_json::field("session", &R::session),
                             strict_json::field("lastUsedAt", &R::last_used_at))
      .accepting_array();
}

// Reads the record from JSON text; the reader's error text (which never quotes a value).
Result<PersistedSessionRecord> parse_session_record(std::string_view text);

// Empty user or device id, a device token of 0 or more than 4096 bytes, or one holding a control
// character, makes the record unusable: "登录状态无效".
Status validate_session_record(const PersistedSessionRecord& record);

}  // namespace oxtaven::commands
