#pragma once
// An in-memory keychain for tests. Items live in a map; a status scripted for an operation and
// an account is answered in place of the real work (every call, until cleared), and every call is
// counted.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/keychain.h"

namespace oxtaven::testing {

class FakeKeychain final : public platform::Keychain {
 public:
  enum class Op { Read, Write, Remove };

  std::expected<std::string, platform::KeychainStatus> read(std::string_view service,
                                                            std::string_view account) override {
    std::lock_guard lock(mutex_);
    ++calls_[{Op::Read, std::string(account)}];
    if (auto s = scripted(Op::Read, account)) return std::unexpected(*s);
    auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return std::unexpected(platform::kItemNotFound);
    return it->second;
  }
  platform::KeychainStatus write(std::string_view service, std::string_view account, std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    ++calls_[{Op::Write, std::string(account)}];
    if (auto s = scripted(Op::Write, account)) return *s;
    items_[{std::string(service), std::string(account)}] = std::string(bytes);
    return platform::kKeychainOk;
  }
  platform::KeychainStatus remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mutex_);
    ++calls_[{Op::Remove, std::string(account)}];
    if (auto s = scripted(Op::Remove, account)) return *s;
    return items_.erase({std::string(service), std::string(account)}) ? platform::kKeychainOk
                                                                       : platform::kItemNotFound;
  }

  // Answers `status` to every `op` on `account` until cleared with nullopt.
  void script(Op op, std::string_view account, std::optional<platform::KeychainStatus> status) {
    std::lock_guard lock(mutex_);
    if (status) {
      script_[{op, std::string(account)}] = *status;
    } else {
      script_.erase({op, std::string(account)});
    }
  }
  void put(std::string_view service, std::string_view account, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    items_[{std::string(service), std::string(account)}] = std::string(bytes);
  }
  std::optional<std::string> get(std::string_view service, std::string_view account) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  int calls(Op op, std::string_view account) const {
    std::lock_guard lock(mutex_);
    auto it = calls_.find({op, std::string(account)});
    return it == calls_.end() ? 0 : it->second;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  std::optional<platform::KeychainStatus> scripted(Op op, std::string_view account) const {
    auto it = script_.find({op, std::string(account)});
    if (it == script_.end()) return std::nullopt;
    return it->second;
  }

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::map<std::pair<Op, std::string>, platform::KeychainStatus> script_;
  std::map<std::pair<Op, std::string>, int> calls_;
};

}  // namespace oxtaven::testing
