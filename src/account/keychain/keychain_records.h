#pragma once
// The small private values kept in the keychain under the service "Oxtaven 登录状态": the
// stable device id, saved login passwords (one item per normalised login name) and the
// remembered session with its process-wide cache.
//
// Every function runs blocking keychain calls: callers run them on the blocking pool. Errors
// are the user-facing texts; none carries a stored value.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "account/keychain/session_record.h"
#include "base/error.h"
#include "base/poison_mutex.h"
#include "platform/keychain.h"

namespace boost::asio {
class thread_pool;
}

namespace oxtaven::commands {

inline constexpr std::string_view kKeychainService = "Oxtaven 登录状态";
inline constexpr std::string_view kDeviceIdAccount = "stable-device-id";
inline constexpr std::string_view kSessionAccount = "remembered-session";

// A login name trimmed of Unicode white space and fully lower-cased.
std::string normalise_login_name(std::string_view identifier);
// "saved-login-" and the lower-case hex SHA-256 of the bytes given (already normalised).
std::string saved_login_account(std::string_view normalised_name);

// A normalised login name of 1 to 320 bytes and a password of 1 to 2048 bytes.
bool valid_saved_login(std::string_view normalised_name, std::string_view password);

// The stored id as stored; a new version 4 UUID, stored first, when the item is missing, not
// UTF-8 or blank. Any other read failure is "无法读取设备信息"; a failed store
// "无法安全保存设备信息".
Result<std::string> stable_device_id(platform::Keychain& keychain);

// `normalised_name` as normalise_login_name gives it; bounds 1..320 and 1..2048 bytes
// ("账号或密码无效"); a failed store is "无法安全保存密码".
Status save_saved_login(platform::Keychain& keychain, std::string_view normalised_name, std::string_view password);
// The password, none when no item exists; "无法读取已保存的密码" for any other failure or bytes
// that are not UTF-8.
Result<std::optional<std::string>> load_saved_login_password(platform::Keychain& keychain,
                                                             std::string_view identifier);
// A missing item is success; any other failure is "无法删除已保存的密码".
Status delete_saved_login(platform::Keychain& keychain, std::string_view identifier);

// The remembered session and its cache. Read, save and clear hold the cache lock for their whole
// work, keychain call included, so the cache and the item change together. The cache leaves
// "not loaded" only on a record read, a missing item, a save or a clear; a keychain that fails or
// bytes that do not parse leave it unloaded, so the next call asks the keychain again.
class SessionStore {
 public:
  explicit SessionStore(platform::Keychain& keychain) : keychain_(keychain) {}

  // Errors: "无法读取登录状态" (broken lock, or a keychain that cannot be read),
  // "无法读取已保存的登录状态" (stored bytes that are not a record).
  Result<std::optional<PersistedSessionRecord>> read();
  // Validates first ("登录状态无效"); "无法保存登录状态" for a broken lock;
  // "无法安全保存登录状态" when the keychain refuses, the cache then unchanged.
  Status save(const PersistedSessionRecord& record);
  // Deletes the item; success when it is gone or was never there, the cache then "absent".
  // "无法清除登录状态" for a broken lock or a failed delete, the cache then unchanged.
  Status clear();

#ifdef OXTAVEN_TEST_HOOKS
  // Breaks the cache lock, as a holder ending abnormally would.
  void break_lock_for_test();
#endif

 private:
  enum class State { NotLoaded, Absent, Loaded };
  struct Cache {
    State state = State::NotLoaded;
    PersistedSessionRecord record;
  };
  platform::Keychain& keychain_;
  Poisonable<Cache> cache_;
};

// The process's store over the user's keychain.
SessionStore& session_store();
// session_store().read(), for callers already on the blocking pool.
Result<std::optional<PersistedSessionRecord>> read_session();

}  // namespace oxtaven::commands
