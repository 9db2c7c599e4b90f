#include "app/stored_session.h"

#include <cstdint>
#include <optional>
#include <string>

#include "app/argument_record.h"

namespace oxtaven::app {
namespace {

struct StoredDeviceSession {
  std::string user_id;
  std::string device_id;
  std::string device_token;
  std::string display_token;
  std::optional<std::string> account_email;
};

struct StoredSessionRecord {
  StoredDeviceSession session;
  std::uint64_t last_used_at = 0;
};

constexpr auto json_record(strict_json::Tag<StoredDeviceSession>) {
  using S = StoredDeviceSession;
  return strict_json::record("PersistedDeviceSession", strict_json::field("userId", &S::user_id),
                             strict_json::field("deviceId", &S::device_id),
                             strict_json::field("deviceToken", &S::device_token),
                             strict_json::field("displayToken", &S::display_token),
                             strict_json::field("accountEmail", &S::account_email, strict_json::or_default))
      .accepting_array();
}

constexpr auto json_record(strict_json::Tag<StoredSessionRecord>) {
  return strict_json::record("PersistedSessionRecord", strict_json::field("session", &StoredSessionRecord::session),
                             strict_json::field("lastUsedAt", &StoredSessionRecord::last_used_at))
      .accepting_array();
}

}  // namespace

Result<nlohmann::ordered_json> read_stored_session(const nlohmann::json& value) {
  auto read = read_argument_record<StoredSessionRecord>(value);
  if (!read) return std::unexpected(std::move(read.error()));
  const StoredDeviceSession& s = read->session;
  nlohmann::ordered_json session = nlohmann::ordered_json::object();
  session["userId"] = s.user_id;
  session["deviceId"] = s.device_id;
  session["deviceToken"] = s.device_token;
  session["displayToken"] = s.display_token;
  // The e-mail address may be missing or null; either way it is not written.
  if (s.account_email) session["accountEmail"] = *s.account_email;
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["session"] = std::move(session);
  record["lastUsedAt"] = read->last_used_at;
  return record;
}

}  // namespace oxtaven::app
