#pragma once
// The user's keychain of generic passwords, as the account code uses it: one item per
// (service, account) pair holding opaque bytes.
//
// Results are the keychain status codes the callers act on: 0 for success, kItemNotFound when
// there is no such item, kDuplicateItem when an add finds one, kParam for a malformed answer, and
// any other negative code for a keychain that cannot be reached or refused the call. No method
// logs or returns the stored bytes anywhere but to its caller.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace oxtaven::platform {

using KeychainStatus = std::int32_t;

inline constexpr KeychainStatus kKeychainOk = 0;
inline constexpr KeychainStatus kItemNotFound = -25300;
inline constexpr KeychainStatus kDuplicateItem = -25299;
inline constexpr KeychainStatus kParam = -50;
// The keychain service cannot be reached or failed the call.
inline constexpr KeychainStatus kNotAvailable = -25291;

class Keychain {
 public:
  virtual ~Keychain() = default;
  // The item's bytes, or the failing status (kItemNotFound when it does not exist).
  virtual std::expected<std::string, KeychainStatus> read(std::string_view service, std::string_view account) = 0;
  // Adds the item, or replaces the bytes of an existing one. 0 or the failing status.
  virtual KeychainStatus write(std::string_view service, std::string_view account, std::string_view bytes) = 0;
  // Deletes the item. 0, kItemNotFound when there was none, or the failing status.
  virtual KeychainStatus remove(std::string_view service, std::string_view account) = 0;
};

// The user's own keychain: the Secret Service of the session bus on Linux. Lives as long as the
// process.
Keychain& system_keychain();

}  // namespace oxtaven::platform
