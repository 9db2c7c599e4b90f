#include "weixin/settings_file.h"

#include <cstdlib>
#include <system_error>

#include "base/files.h"
#include "base/os_error.h"
#include "base/text.h"

namespace oxtaven::connect {
namespace {

constexpr const char* kLockBroken = "微信连接设置锁不可用";

}  // namespace

std::filesystem::path app_data_dir() {
  const char* home = std::getenv("HOME");
  std::filesystem::path base = home ? std::filesystem::path(home) : std::filesystem::path(".");
  return base / "Library" / "Application Support" / "Oxtaven";
}

std::filesystem::path settings_file_path() { return app_data_dir() / "weixin-connect-settings.json"; }

PoisonableMutex& settings_lock() {
  static PoisonableMutex mutex;
  return mutex;
}

Result<FileLock> settings_file_lock() {
  auto dir = app_data_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec));
  return FileLock::acquire(dir / "weixin-settings.lock");
}

Result<WeixinConnectSettings> load_weixin_settings_unlocked() {
  auto read = fs_ops::read_file_bounded(settings_file_path(), kSettingsFileLimit);
  if (!read) return fail(read.error());
  switch (read->outcome) {
    case fs_ops::BoundedRead::Outcome::Missing:
      return WeixinConnectSettings::defaults();
    case fs_ops::BoundedRead::Outcome::TooLarge:
      return fail("微信连接设置文件过大");
    case fs_ops::BoundedRead::Outcome::Read:
      break;
  }
  return read_settings_json(read->bytes);
}

Status save_weixin_settings_unlocked(const WeixinConnectSettings& settings) {
  return write_private_file_atomic(settings_file_path(), settings_to_pretty_json(settings));
}

Result<WeixinConnectSettings> load_weixin_settings() {
  auto guard = settings_lock().lock();
  if (!guard) return fail(kLockBroken);
  auto file_lock = settings_file_lock();
  if (!file_lock) return fail(file_lock.error());
  return load_weixin_settings_unlocked();
}

namespace detail {

Status update_settings(const std::function<Status(WeixinConnectSettings&)>& change) {
  auto guard = settings_lock().lock();
  if (!guard) return fail(kLockBroken);
  auto file_lock = settings_file_lock();
  if (!file_lock) return fail(file_lock.error());
  auto settings = load_weixin_settings_unlocked();
  if (!settings) return fail(settings.error());
  if (auto r = change(*settings); !r) return r;
  return save_weixin_settings_unlocked(*settings);
}

}  // namespace detail

namespace settings_change {

Result<WeixinConnectSettings> move_off_former_gateway(WeixinConnectSettings& s, std::string_view login_token) {
  if (s.codexApiKey != login_token) return fail("Oxtaven 登录账号已变化，请重新连接微信。");
  s.codexGatewayBaseUrl = account_gateway_base_url();
  return s;
}

WeixinConnectSettings confirm_login(WeixinConnectSettings& s, const ConfirmedLogin& login) {
  s.token = login.token;
  s.accountId = login.accountId;
  s.baseUrl = login.baseUrl;
  s.routeTag = login.routeTag;
  s.ownerUserId = login.ownerUserId;
  return s;
}

WeixinConnectSettings save_codex_settings(WeixinConnectSettings& s, std::string_view api_key,
                                          std::string accepted_gateway) {
  s.codexApiKey = std::string(trim_unicode(api_key));
  s.codexGatewayBaseUrl = std::move(accepted_gateway);
  return s;
}

void disable(WeixinConnectSettings& s) { s.enabled = false; }

void worker_exited(WeixinConnectSettings& s, std::string_view worker_token, std::string_view worker_api_key) {
  if (s.codexApiKey == worker_api_key && s.token == worker_token) s.enabled = false;
}

void enable(WeixinConnectSettings& s) { s.enabled = true; }

}  // namespace settings_change

}  // namespace oxtaven::connect
