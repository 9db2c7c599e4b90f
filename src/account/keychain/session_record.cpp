#include "account/keychain/session_record.h"

#include "base/text.h"

namespace oxtaven::commands {

nlohmann::ordered_json PersistedSessionRecord::to_json() const {
  nlohmann::ordered_json inner = nlohmann::ordered_json::object();
  inner["userId"] = session.user_id;
  inner["deviceId"] = session.device_id;
  inner["deviceToken"] = session.device_token;
  inner["displayToken"] = session.display_token;
  if (session.account_email) inner["accountEmail"] = *session.account_email;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["session"] = std::move(inner);
  out["lastUsedAt"] = last_used_at;
  return out;
}

Result<PersistedSessionRecord> parse_session_record(std::string_view text) {
  return strict_json::read<PersistedSessionRecord>(text);
}

Status validate_session_record(const PersistedSessionRecord& record) {
  constexpr std::size_t kMaxDeviceToken = 4096;
  const auto& s = record.session;
  if (s.user_id.empty() || s.device_id.empty() || s.device_token.empty() || s.device_token.size() > kMaxDeviceToken ||
      contains_control(s.device_token)) {
    return fail("登录状态无效");
  }
  return {};
}

}  // namespace oxtaven::commands
