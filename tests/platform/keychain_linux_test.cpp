// The keychain over the Secret Service of a private session (see with_secret_service.sh).
#include <gtest/gtest.h>

#include "account/keychain/keychain_records.h"
#include "platform/keychain.h"
#include "support/result_text.h"

namespace oxtaven::platform {
namespace {

constexpr std::string_view kService = "Oxtaven 登录状态";

TEST(WithoutSecretService, FailuresAreNeverMistakenForMissingItems) {
  auto& kc = system_keychain();
  auto read = kc.read(kService, "anything");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), kNotAvailable);
  EXPECT_EQ(kc.write(kService, "anything", "x"), kNotAvailable);
  EXPECT_EQ(kc.remove(kService, "anything"), kNotAvailable);
  // So a session that cannot be read is an error, not a signed-out state.
  commands::SessionStore store(kc);
  EXPECT_EQ(testing::error_text(store.read()), "无法读取登录状态");
  EXPECT_EQ(testing::error_text(commands::stable_device_id(kc)), "无法读取设备信息");
}

TEST(SecretService, ItemsRoundTripAndReplace) {
  auto& kc = system_keychain();
  auto missing = kc.read(kService, "round-trip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kItemNotFound);

  const std::string bytes("bin\0\xff\xfe tail", 11);
  ASSERT_EQ(kc.write(kService, "round-trip", bytes), kKeychainOk);
  EXPECT_EQ(kc.read(kService, "round-trip"), bytes);
  ASSERT_EQ(kc.write(kService, "round-trip", "second"), kKeychainOk);
  EXPECT_EQ(kc.read(kService, "round-trip"), "second");
  // Items of another account or service are separate.
  EXPECT_FALSE(kc.read(kService, "round-trip-2"));
  EXPECT_FALSE(kc.read("Other", "round-trip"));

  EXPECT_EQ(kc.remove(kService, "round-trip"), kKeychainOk);
  EXPECT_EQ(kc.remove(kService, "round-trip"), kItemNotFound);
  EXPECT_EQ(kc.read(kService, "round-trip").error(), kItemNotFound);
}

TEST(SecretService, RecordsOverTheRealKeychain) {
  auto& kc = system_keychain();
  auto id = commands::stable_device_id(kc);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(commands::stable_device_id(kc), *id);

  commands::SessionStore store(kc);
  EXPECT_EQ(testing::value_of(store.read()), std::optional<commands::PersistedSessionRecord>());
  commands::SessionStore writer(kc);
  const commands::PersistedSessionRecord record{{"u", "d", "oxt_device_x", "shown", "a@b.example"}, 42};
  ASSERT_TRUE(writer.save(record));
  // A fresh process-like store reads it back from the keychain.
  commands::SessionStore reader(kc);
  EXPECT_EQ(testing::value_of(reader.read()), std::optional(record));
  ASSERT_TRUE(reader.clear());
  EXPECT_EQ(testing::value_of(commands::SessionStore(kc).read()), std::optional<commands::PersistedSessionRecord>());
}

}  // namespace
}  // namespace oxtaven::platform
