#include "weixin/worker/control_records.h"

#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

#include "base/sha256.h"

namespace oxtaven::connect::worker {

namespace {
std::string compact(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
}  // namespace

std::string endpoint_to_json(const Endpoint& e) {
  nlohmann::ordered_json j;
  j["port"] = e.port;
  j["secret"] = e.secret;
  return compact(j);
}

std::string request_to_json(const Request& r) {
  nlohmann::ordered_json j;
  j["secret"] = r.secret;
  j["action"] = r.action;
  j["account_key"] = r.account_key;
  return compact(j);
}

std::string response_to_json(const Response& r) {
  // The status keeps its own compact form, key order included.
  return "{\"status\":" + status_to_json(r.status) + ",\"account_matches\":" + (r.account_matches ? "true" : "false") +
         "}";
}

std::string account_key_digest(std::string_view account_key) {
  if (account_key.empty()) return {};
  return sha256_hex(account_key);
}

bool secrets_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace oxtaven::connect::worker
