#include "weixin/session_store.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/sha256.h"
#include "base/text.h"
#include "weixin/settings_file.h"

namespace oxtaven::connect::session_store {
namespace {

// The longest file name the file systems we run on accept.
constexpr std::size_t kMaxFileNameBytes = 255;

bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

bool usable_entry(const std::string& key, const std::string& value) {
  return !is_blank(key) && !is_blank(value) && key.size() <= kMaxTextBytes && value.size() <= kMaxTextBytes;
}

void drop_oldest(std::deque<std::string>& keys) {
  while (keys.size() > kMaxEntries) keys.pop_front();
}

void set_peer_value(PeerMap& map, std::string_view peer_id, std::string_view value) {
  if (is_blank(peer_id) || is_blank(value)) return;
  if (peer_id.size() > kMaxTextBytes || value.size() > kMaxTextBytes) return;
  map.insert_or_assign(std::string(trim_unicode(peer_id)), std::string(trim_unicode(value)));
  trim_map(map);
}

}  // namespace

std::string processed_key_form(std::string_view key) {
  if (key.size() <= kMaxTextBytes) return std::string(key);
  return "sha256:" + sha256_hex(key);
}

bool ConnectState::is_processed(std::string_view key) const {
  if (key.empty()) return false;
  const std::string stored = processed_key_form(key);
  return std::find(processedMessageKeys.begin(), processedMessageKeys.end(), stored) != processedMessageKeys.end();
}

void ConnectState::mark_processed(std::string_view key) {
  if (key.empty() || is_processed(key)) return;
  processedMessageKeys.push_back(processed_key_form(key));
  drop_oldest(processedMessageKeys);
}

void ConnectState::set_thread_id(std::string_view peer_id, std::string_view thread_id) {
  set_peer_value(threadIds, peer_id, thread_id);
}

void ConnectState::set_context_token(std::string_view peer_id, std::string_view context_token) {
  set_peer_value(contextTokens, peer_id, context_token);
}

void ConnectState::reset_transport() {
  getUpdatesBuf.clear();
  contextTokens.clear();
  processedMessageKeys.clear();
}

void ConnectState::normalize() {
  if (getUpdatesBuf.size() > kMaxCursorBytes) getUpdatesBuf.clear();
  for (PeerMap* map : {&threadIds, &contextTokens}) {
    std::erase_if(*map, [](const auto& entry) { return !usable_entry(entry.first, entry.second); });
    trim_map(*map);
  }
  drop_oldest(processedMessageKeys);
  std::erase_if(processedMessageKeys, [](const std::string& k) { return k.empty() || k.size() > kMaxTextBytes; });
}

void trim_map(PeerMap& map) {
  while (map.size() > kMaxEntries) map.erase(map.begin());
}

std::string sanitize_account_id(std::string_view account_id) {
  std::string out(trim_unicode(account_id));
  if (out.empty()) return "default";
  for (char& c : out) {
    if (c == '/' || c == ':' || c == '\\' || c == '\0') c = '_';
  }
  return out;
}

std::string state_to_json(const ConnectState& state) {
  nlohmann::ordered_json j;
  j["getUpdatesBuf"] = state.getUpdatesBuf;
  j["threadIds"] = nlohmann::ordered_json::object();
  for (const auto& [peer, thread] : state.threadIds) j["threadIds"][peer] = thread;
  j["contextTokens"] = nlohmann::ordered_json::object();
  for (const auto& [peer, token] : state.contextTokens) j["contextTokens"][peer] = token;
  j["processedMessageKeys"] = nlohmann::ordered_json::array();
  for (const auto& key : state.processedMessageKeys) j["processedMessageKeys"].push_back(key);
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ConnectSessionStore ConnectSessionStore::default_for_account(std::string_view account_id) {
  std::string id = sanitize_account_id(account_id);
  std::string name;
  if (id == "default") {
    name = "weixin-connect-state.json";
  } else {
    name = "weixin-connect-state-" + id + ".json";
    if (name.size() > kMaxFileNameBytes) name = "weixin-connect-state-" + sha256_hex(id) + ".json";
  }
  return ConnectSessionStore(app_data_dir() / name);
}

ChainResult<ConnectState> ConnectSessionStore::load() const {
  const std::string where = commands::path_to_string(path_);
  auto read = fs_ops::read_file_bounded(path_, kStateFileLimit);
  if (!read) return std::unexpected(ChainError(read.error()).context("无法读取微信连接状态 " + where));
  switch (read->outcome) {
    case fs_ops::BoundedRead::Outcome::Missing:
      return ConnectState{};
    case fs_ops::BoundedRead::Outcome::TooLarge:
      return std::unexpected(ChainError("微信连接状态文件过大"));
    case fs_ops::BoundedRead::Outcome::Read:
      break;
  }
  auto state = strict_json::read<ConnectState>(read->bytes);
  if (!state) return std::unexpected(ChainError(state.error()).context("无法解析微信连接状态 " + where));
  state->normalize();
  return std::move(*state);
}

ChainResult<void> ConnectSessionStore::save(const ConnectState& state) const {
  if (auto r = write_private_file_atomic(path_, state_to_json(state)); !r) return std::unexpected(ChainError(r.error()));
  return {};
}

}  // namespace oxtaven::connect::session_store
