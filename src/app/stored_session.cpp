#include "app/stored_session.h"

#include <array>

namespace oxtaven::app {
namespace {

constexpr std::array<const char*, 5> kSessionKeys = {"userId", "deviceId", "deviceToken", "displayToken",
                                                     "accountEmail"};

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Result<nlohmann::ordered_json> read_session(const nlohmann::json& value) {
  std::array<const nlohmann::json*, 5> fields{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = member(value, kSessionKeys[i]);
  } else if (value.is_array() && (value.size() == 4 || value.size() == 5)) {
    for (std::size_t i = 0; i < value.size(); ++i) fields[i] = &value[i];
  } else {
    return fail("invalid type: expected struct PersistedDeviceSession");
  }
  nlohmann::ordered_json session = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < 4; ++i) {
    if (fields[i] == nullptr) return fail(std::string("missing field `") + kSessionKeys[i] + "`");
    if (!fields[i]->is_string()) return fail(std::string("invalid type for field `") + kSessionKeys[i] + "`");
    session[kSessionKeys[i]] = fields[i]->get<std::string>();
  }
  // The e-mail address may be missing or null; either way it is not written.
  if (const auto* email = fields[4]; email != nullptr && !email->is_null()) {
    if (!email->is_string()) return fail("invalid type for field `accountEmail`");
    session["accountEmail"] = email->get<std::string>();
  }
  return session;
}

}  // namespace

Result<nlohmann::ordered_json> read_stored_session(const nlohmann::json& value) {
  const nlohmann::json* session = nullptr;
  const nlohmann::json* last_used_at = nullptr;
  if (value.is_object()) {
    session = member(value, "session");
    last_used_at = member(value, "lastUsedAt");
  } else if (value.is_array() && value.size() == 2) {
    session = &value[0];
    last_used_at = &value[1];
  } else {
    return fail("invalid type: expected struct PersistedSessionRecord");
  }
  if (session == nullptr) return fail("missing field `session`");
  if (last_used_at == nullptr) return fail("missing field `lastUsedAt`");
  auto read = read_session(*session);
  if (!read) return read;
  if (!last_used_at->is_number_unsigned()) return fail("invalid type for field `lastUsedAt`: expected u64");
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["session"] = std::move(*read);
  record["lastUsedAt"] = last_used_at->get<std::uint64_t>();
  return record;
}

}  // namespace oxtaven::app
