#pragma once
// The `stored` argument of save_persisted_session: the remembered-session record, read as the
// keychain reader reads it and given back in the one form that is written.
#include <nlohmann/json.hpp>

#include "base/error.h"

namespace oxtaven::app {

// Reads an object {session, lastUsedAt} or an array [session, lastUsedAt], the session itself an
// object or an array of four or five fields; unknown keys are ignored. The result holds only the
// record's fields, in the written order: session (userId, deviceId, deviceToken, displayToken,
// then accountEmail when present) and lastUsedAt. The error never carries a value.
Result<nlohmann::ordered_json> read_stored_session(const nlohmann::json& value);

}  // namespace oxtaven::app
