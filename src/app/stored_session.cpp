#include "app/stored_session.h"

#include "account/keychain/session_record.h"
#include "app/argument_record.h"

namespace oxtaven::app {

Result<nlohmann::ordered_json> read_stored_session(const nlohmann::json& value) {
  // Read with the same record type the keychain value is read back with, so that only a record
  // that will load again is saved.
  auto record = read_argument_record<commands::PersistedSessionRecord>(value);
  if (!record) return std::unexpected(std::move(record.error()));
  return record->to_json();
}

}  // namespace oxtaven::app
