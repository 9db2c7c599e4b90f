#pragma once
// JSON form of the auth-cache records: written compactly with keys in declaration order, read
// with the strict reader (every key required except a Transition's `before` and `after`, unknown
// keys ignored, a repeated key refused).
#include <nlohmann/json.hpp>

#include "account/auth_cache.h"
#include "base/strict_json.h"

namespace oxtaven::auth_cache {

inline auto json_record(strict_json::Tag<SavedAuth>) {
  return strict_json::record("SavedAuth", strict_json::field("hash", &SavedAuth::hash),
                             strict_json::field("permissions", &SavedAuth::permissions));
}
inline auto json_record(strict_json::Tag<Move>) {
  return strict_json::record("Move", strict_json::field("from", &Move::from), strict_json::field("to", &Move::to),
                             strict_json::field("auth", &Move::auth),
                             strict_json::field("private_destination", &Move::private_destination));
}
inline auto json_record(strict_json::Tag<Transition>) {
  return strict_json::record("Transition", strict_json::field("moves", &Transition::moves),
                             strict_json::field("before", &Transition::before),
                             strict_json::field("after", &Transition::after));
}

nlohmann::ordered_json to_json(const SavedAuth& record);
nlohmann::ordered_json to_json(const Move& move);
// `before` and `after` are written as null when empty.
nlohmann::ordered_json to_json(const Transition& transition);

}  // namespace oxtaven::auth_cache
