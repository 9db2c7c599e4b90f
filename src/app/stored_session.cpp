#include "app/stored_session.h"

#include "account/keychain/session_record.h"

namespace oxtaven::app {

Result<nlohmann::ordered_json> read_stored_session(const nlohmann::json& value) {
  std::string text;
  try {
    text = value.dump();
  } catch (const nlohmann::json::exception&) {
    return fail("invalid type: expected struct PersistedSessionRecord");
  }
  // Read exactly as the keychain value is read back, so that only a record that will load again
  // is saved.
  auto record = commands::parse_session_record(text);
  if (!record) return fail("invalid type: expected struct PersistedSessionRecord");
  return record->to_json();
}

}  // namespace oxtaven::app
