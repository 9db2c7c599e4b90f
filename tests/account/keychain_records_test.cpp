// The keychain records over the in-memory keychain, with each status it can answer.
#include "account/keychain/keychain_records.h"

#include <gtest/gtest.h>

#include <regex>

#include "base/sha256.h"
#include "support/fake_keychain.h"
#include "support/result_text.h"

namespace oxtaven::commands {
namespace {

using Op = testing::FakeKeychain::Op;
using platform::kDuplicateItem;
using platform::kItemNotFound;
using platform::kNotAvailable;
using platform::kParam;

constexpr std::string_view kRecordJson =
    R"({"session":{"userId":"u-1","deviceId":"d-1","deviceToken":"tok","displayToken":"x"},"lastUsedAt":7})";

PersistedSessionRecord sample_record(std::string token = "tok") {
  return {{"u-1", "d-1", std::move(token), "x", std::nullopt}, 7};
}

TEST(StableDeviceId, KeepsAStoredIdAndReplacesOnlyMissingOrUnusableOnes) {
  testing::FakeKeychain kc;
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

  auto made = stable_device_id(kc);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(std::regex_match(*made, uuid)) << *made;
  EXPECT_EQ(kc.get(kKeychainService, kDeviceIdAccount), *made);
  EXPECT_EQ(stable_device_id(kc), *made);

  kc.put(kKeychainService, kDeviceIdAccount, "  kept id  ");
  EXPECT_EQ(stable_device_id(kc), "  kept id  ");

  for (std::string_view unusable : {std::string_view(" \t "), std::string_view("\xff\xfe")}) {
    kc.put(kKeychainService, kDeviceIdAccount, unusable);
    auto fresh = stable_device_id(kc);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(std::regex_match(*fresh, uuid));
    EXPECT_EQ(kc.get(kKeychainService, kDeviceIdAccount), *fresh);
  }

  // A keychain that cannot be read must not hand out a new identity.
  for (auto status : {kNotAvailable, kParam}) {
    kc.script(Op::Read, kDeviceIdAccount, status);
    EXPECT_EQ(testing::error_text(stable_device_id(kc)), "无法读取设备信息");
  }
  kc.script(Op::Read, kDeviceIdAccount, kItemNotFound);
  kc.script(Op::Write, kDeviceIdAccount, kDuplicateItem);
  EXPECT_EQ(testing::error_text(stable_device_id(kc)), "无法安全保存设备信息");
}

TEST(SavedLogins, NormalisedNamesShareOneHashedItem) {
  testing::FakeKeychain kc;
  const std::string name = normalise_login_name("  Alice@Example.COM\u3000");
  EXPECT_EQ(name, "alice@example.com");
  EXPECT_EQ(saved_login_account(name), "saved-login-" + sha256_hex("alice@example.com"));

  ASSERT_TRUE(save_saved_login(kc, name, "pä ss"));
  EXPECT_EQ(kc.get(kKeychainService, saved_login_account("alice@example.com")), "pä ss");
  EXPECT_EQ(testing::value_of(load_saved_login_password(kc, " ALICE@example.com ")), std::optional<std::string>("pä ss"));
  ASSERT_TRUE(delete_saved_login(kc, "Alice@Example.com"));
  EXPECT_EQ(testing::value_of(load_saved_login_password(kc, "alice@example.com")), std::optional<std::string>());
  EXPECT_TRUE(delete_saved_login(kc, "never-saved"));
  EXPECT_EQ(kc.size(), 0u);
}

TEST(SavedLogins, BoundsAndStatuses) {
  testing::FakeKeychain kc;
  struct Case {
    std::string name;
    std::string password;
    bool ok;
  };
  const Case cases[] = {
      {std::string(320, 'a'), "p", true},          {std::string(321, 'a'), "p", false},
      {"a", std::string(2048, 'p'), true},         {"a", std::string(2049, 'p'), false},
      {"a", "", false},                            {"", "p", false},
  };
  for (const auto& c : cases) {
    auto r = save_saved_login(kc, c.name, c.password);
    EXPECT_EQ(r.has_value(), c.ok) << c.name.size() << "/" << c.password.size();
    if (!c.ok) EXPECT_EQ(testing::error_text(r), "账号或密码无效");
  }

  const std::string account = saved_login_account("bob");
  kc.script(Op::Write, account, kNotAvailable);
  EXPECT_EQ(testing::error_text(save_saved_login(kc, "bob", "p")), "无法安全保存密码");
  kc.put(kKeychainService, account, "\xc3\x28");
  EXPECT_EQ(testing::error_text(load_saved_login_password(kc, "bob")), "无法读取已保存的密码");
  kc.script(Op::Read, account, kNotAvailable);
  EXPECT_EQ(testing::error_text(load_saved_login_password(kc, "bob")), "无法读取已保存的密码");
  kc.script(Op::Remove, account, kNotAvailable);
  EXPECT_EQ(testing::error_text(delete_saved_login(kc, "bob")), "无法删除已保存的密码");
  kc.script(Op::Remove, account, kItemNotFound);
  EXPECT_TRUE(delete_saved_login(kc, "bob"));
}

TEST(SessionRecord, ReadsObjectsAndArraysAndWritesOneCompactForm) {
  auto read = parse_session_record(kRecordJson);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sample_record());
  EXPECT_EQ(read->to_json().dump(), kRecordJson);

  auto with_email = parse_session_record(R"([["u","d","t","x","a@b"],5])");
  ASSERT_TRUE(with_email) << with_email.error();
  EXPECT_EQ(with_email->to_json().dump(),
            R"({"session":{"userId":"u","deviceId":"d","deviceToken":"t","displayToken":"x","accountEmail":"a@b"},"lastUsedAt":5})");
  auto null_email = parse_session_record(
      R"({"x":1,"session":{"userId":"u","deviceId":"d","deviceToken":"t","displayToken":"x","accountEmail":null},"lastUsedAt":5} )");
  ASSERT_TRUE(null_email) << null_email.error();
  EXPECT_FALSE(null_email->session.account_email);

  for (std::string_view bad : {
           R"({"session":{"userId":"u","userId":"v","deviceId":"d","deviceToken":"t","displayToken":"x"},"lastUsedAt":5})",
           R"({"session":{"userId":"u","deviceId":"d","deviceToken":"t"},"lastUsedAt":5})",
           R"({"session":{"userId":"u","deviceId":"d","deviceToken":"t","displayToken":"x"},"lastUsedAt":-1})",
           R"({"session":{"userId":"u","deviceId":"d","deviceToken":"t","displayToken":"x"},"lastUsedAt":5} x)",
           "not json",
       }) {
    EXPECT_FALSE(parse_session_record(bad)) << bad;
  }
}

TEST(SessionStore, ReadsTheKeychainOnceAndFollowsSavesAndClears) {
  testing::FakeKeychain kc;
  SessionStore store(kc);
  // Missing: known absent, and the keychain is not asked again.
  EXPECT_EQ(testing::value_of(store.read()), std::optional<PersistedSessionRecord>());
  kc.put(kKeychainService, kSessionAccount, kRecordJson);
  EXPECT_EQ(testing::value_of(store.read()), std::optional<PersistedSessionRecord>());
  EXPECT_EQ(kc.calls(Op::Read, kSessionAccount), 1);

  ASSERT_TRUE(store.save(sample_record()));
  EXPECT_EQ(kc.get(kKeychainService, kSessionAccount), kRecordJson);
  EXPECT_EQ(testing::value_of(store.read()), std::optional(sample_record()));

  // A refused save keeps the cache and the item as they were.
  kc.script(Op::Write, kSessionAccount, kNotAvailable);
  EXPECT_EQ(testing::error_text(store.save(sample_record("other"))), "无法安全保存登录状态");
  EXPECT_EQ(testing::value_of(store.read()), std::optional(sample_record()));
  kc.script(Op::Write, kSessionAccount, std::nullopt);

  for (auto token : {std::string("a\tb"), std::string(4097, 't'), std::string()}) {
    EXPECT_EQ(testing::error_text(store.save(sample_record(token))), "登录状态无效");
  }
  EXPECT_EQ(kc.calls(Op::Write, kSessionAccount), 2);

  // A failed delete leaves the session in place and says so.
  kc.script(Op::Remove, kSessionAccount, kNotAvailable);
  EXPECT_EQ(testing::error_text(store.clear()), "无法清除登录状态");
  EXPECT_EQ(testing::value_of(store.read()), std::optional(sample_record()));
  kc.script(Op::Remove, kSessionAccount, std::nullopt);
  ASSERT_TRUE(store.clear());
  EXPECT_FALSE(kc.get(kKeychainService, kSessionAccount));
  EXPECT_EQ(testing::value_of(store.read()), std::optional<PersistedSessionRecord>());
  // Clearing what is already gone succeeds.
  EXPECT_TRUE(store.clear());
}

TEST(SessionStore, UnreadableItemsLeaveTheCacheUnloaded) {
  testing::FakeKeychain kc;
  SessionStore store(kc);
  kc.put(kKeychainService, kSessionAccount, "{not json");
  EXPECT_EQ(testing::error_text(store.read()), "无法读取已保存的登录状态");
  EXPECT_EQ(testing::error_text(store.read()), "无法读取已保存的登录状态");
  EXPECT_EQ(kc.calls(Op::Read, kSessionAccount), 2);

  kc.put(kKeychainService, kSessionAccount, kRecordJson);
  kc.script(Op::Read, kSessionAccount, kNotAvailable);
  EXPECT_EQ(testing::error_text(store.read()), "无法读取登录状态");
  kc.script(Op::Read, kSessionAccount, std::nullopt);
  EXPECT_EQ(testing::value_of(store.read()), std::optional(sample_record()));
}

TEST(SessionStore, ABrokenLockRefusesEveryOperation) {
  testing::FakeKeychain kc;
  SessionStore store(kc);
  store.break_lock_for_test();
  EXPECT_EQ(testing::error_text(store.read()), "无法读取登录状态");
  EXPECT_EQ(testing::error_text(store.save(sample_record())), "无法保存登录状态");
  EXPECT_EQ(testing::error_text(store.clear()), "无法清除登录状态");
  EXPECT_EQ(kc.size(), 0u);
}

}  // namespace
}  // namespace oxtaven::commands
