#include "account/auth_cache_json.h"

namespace oxtaven::auth_cache {
namespace {

nlohmann::ordered_json optional_json(const std::optional<SavedAuth>& record) {
  return record ? to_json(*record) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const SavedAuth& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["hash"] = record.hash;
  out["permissions"] = nlohmann::ordered_json::object();
  out["permissions"]["mode"] = record.permissions.mode;
  return out;
}

nlohmann::ordered_json to_json(const Move& move) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["from"] = move.from;
  out["to"] = move.to;
  out["auth"] = to_json(move.auth);
  out["private_destination"] = move.private_destination;
  return out;
}

nlohmann::ordered_json to_json(const Transition& transition) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["moves"] = nlohmann::ordered_json::array();
  for (const Move& move : transition.moves) out["moves"].push_back(to_json(move));
  out["before"] = optional_json(transition.before);
  out["after"] = optional_json(transition.after);
  return out;
}

}  // namespace oxtaven::auth_cache
