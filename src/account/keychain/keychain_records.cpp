#include "account/keychain/keychain_records.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/encoding.h"
#include "base/sha256.h"
#include "base/text.h"

namespace oxtaven::commands {
namespace {

constexpr std::size_t kMaxLoginName = 320;
constexpr std::size_t kMaxPassword = 2048;

}  // namespace

std::string normalise_login_name(std::string_view identifier) { return to_lower_unicode(trim_unicode(identifier)); }

std::string saved_login_account(std::string_view normalised_name) {
  return "saved-login-" + sha256_hex(normalised_name);
}

Result<std::string> stable_device_id(platform::Keychain& keychain) {
  auto stored = keychain.read(kKeychainService, kDeviceIdAccount);
  if (stored) {
    if (is_valid_utf8(*stored) && !trim_unicode(*stored).empty()) return std::move(*stored);
  } else if (stored.error() != platform::kItemNotFound) {
    // An unreadable keychain must not silently give this device a new identity.
    return fail("无法读取设备信息");
  }
  std::string id = uuid_v4();
  if (keychain.write(kKeychainService, kDeviceIdAccount, id) != platform::kKeychainOk)
    return fail("无法安全保存设备信息");
  return id;
}

bool valid_saved_login(std::string_view normalised_name, std::string_view password) {
  return !normalised_name.empty() && normalised_name.size() <= kMaxLoginName && !password.empty() &&
         password.size() <= kMaxPassword;
}

Status save_saved_login(platform::Keychain& keychain, std::string_view normalised_name, std::string_view password) {
  if (!valid_saved_login(normalised_name, password)) return fail("账号或密码无效");
  if (keychain.write(kKeychainService, saved_login_account(normalised_name), password) != platform::kKeychainOk)
    return fail("无法安全保存密码");
  return {};
}

Result<std::optional<std::string>> load_saved_login_password(platform::Keychain& keychain,
                                                             std::string_view identifier) {
  auto stored = keychain.read(kKeychainService, saved_login_account(normalise_login_name(identifier)));
  if (!stored) {
    if (stored.error() == platform::kItemNotFound) return std::optional<std::string>();
    return fail("无法读取已保存的密码");
  }
  if (!is_valid_utf8(*stored)) return fail("无法读取已保存的密码");
  return std::optional<std::string>(std::move(*stored));
}

Status delete_saved_login(platform::Keychain& keychain, std::string_view identifier) {
  const auto status = keychain.remove(kKeychainService, saved_login_account(normalise_login_name(identifier)));
  if (status != platform::kKeychainOk && status != platform::kItemNotFound) return fail("无法删除已保存的密码");
  return {};
}

Result<std::optional<PersistedSessionRecord>> SessionStore::read() {
  using Out = Result<std::optional<PersistedSessionRecord>>;
  auto outcome = cache_.with([&](Cache& cache) -> Out {
    if (cache.state == State::Loaded) return std::optional(cache.record);
    if (cache.state == State::Absent) return std::optional<PersistedSessionRecord>();
    auto stored = keychain_.read(kKeychainService, kSessionAccount);
    if (!stored) {
      if (stored.error() != platform::kItemNotFound) return fail("无法读取登录状态");
      cache.state = State::Absent;
      return std::optional<PersistedSessionRecord>();
    }
    auto record = parse_session_record(*stored);
    if (!record) return fail("无法读取已保存的登录状态");
    cache.record = std::move(*record);
    cache.state = State::Loaded;
    return std::optional(cache.record);
  });
  if (!outcome) return fail("无法读取登录状态");
  return std::move(*outcome);
}

Status SessionStore::save(const PersistedSessionRecord& record) {
  if (auto valid = validate_session_record(record); !valid) return valid;
  std::string text;
  try {
    text = record.to_json().dump();
  } catch (const nlohmann::json::exception&) {
    return fail("无法保存登录状态");
  }
  auto outcome = cache_.with([&](Cache& cache) -> Status {
    if (keychain_.write(kKeychainService, kSessionAccount, text) != platform::kKeychainOk)
      return fail("无法安全保存登录状态");
    cache.record = record;
    cache.state = State::Loaded;
    return {};
  });
  if (!outcome) return fail("无法保存登录状态");
  return *outcome;
}

Status SessionStore::clear() {
  auto outcome = cache_.with([&](Cache& cache) -> Status {
    const auto status = keychain_.remove(kKeychainService, kSessionAccount);
    // A session that is still in the keychain must not be reported as signed out.
    if (status != platform::kKeychainOk && status != platform::kItemNotFound) return fail("无法清除登录状态");
    cache.state = State::Absent;
    cache.record = {};
    return {};
  });
  if (!outcome) return fail("无法清除登录状态");
  return *outcome;
}

#ifdef OXTAVEN_TEST_HOOKS
void SessionStore::break_lock_for_test() {
  try {
    (void)cache_.with([](Cache&) -> int { throw 0; });
  } catch (int) {
  }
}
#endif

SessionStore& session_store() {
  static SessionStore store(platform::system_keychain());
  return store;
}

Result<std::optional<PersistedSessionRecord>> read_session() { return session_store().read(); }

}  // namespace oxtaven::commands
