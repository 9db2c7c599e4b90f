// The keychain over the freedesktop Secret Service (libsecret, synchronous calls). Items carry
// two attributes, the service and the account, under one schema of ours; they go to the default
// collection. A missing item is kItemNotFound; every D-Bus or service error is kNotAvailable, so
// a locked or absent keyring is never mistaken for "no item".
#include <libsecret/secret.h>

#include <string>

#include "platform/keychain.h"

namespace oxtaven::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "org.oxtaven.LoginState",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

class SecretServiceKeychain final : public Keychain {
 public:
  std::expected<std::string, KeychainStatus> read(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.c_str(),
                                                            "account", a.c_str(), nullptr);
    if (error != nullptr) {
      g_error_free(error);
      return std::unexpected(kNotAvailable);
    }
    if (value == nullptr) return std::unexpected(kItemNotFound);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string out = bytes == nullptr ? std::string() : std::string(bytes, length);
    secret_value_unref(value);
    return out;
  }

  KeychainStatus write(std::string_view service, std::string_view account, std::string_view bytes) override {
    const std::string s(service), a(account);
    const std::string label = s + " (" + a + ")";
    SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    GError* error = nullptr;
    // Storing with the same attributes replaces the existing item's secret.
    const gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                              nullptr, &error, "service", s.c_str(), "account",
                                                              a.c_str(), nullptr);
    secret_value_unref(value);
    if (error != nullptr) g_error_free(error);
    return stored ? kKeychainOk : kNotAvailable;
  }

  KeychainStatus remove(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    GError* error = nullptr;
    const gboolean removed =
        secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    if (error != nullptr) {
      g_error_free(error);
      return kNotAvailable;
    }
    return removed ? kKeychainOk : kItemNotFound;
  }
};

}  // namespace

Keychain& system_keychain() {
  static SecretServiceKeychain keychain;
  return keychain;
}

}  // namespace oxtaven::platform
