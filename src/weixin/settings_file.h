#pragma once
// The settings file `weixin-connect-settings.json` and the two locks that guard it.
//
// Lock order, everywhere: settings_lock() (this process), then the flock on
// `weixin-settings.lock` (every process: the window and the worker), released in reverse. Reads
// take both too. No settings operation calls another while it holds them, and the changes given
// to update_weixin_settings do no settings I/O of their own.
//
// Errors are plain texts: "微信连接设置锁不可用" when the process mutex is broken,
// "微信连接设置文件过大" for a file over 1 MiB, otherwise the system's or the JSON reader's text
// unchanged (the commands put their own prefix in front).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "base/file_lock.h"
#include "base/poison_mutex.h"
#include "weixin/settings.h"

namespace oxtaven::connect {

inline constexpr std::uint64_t kSettingsFileLimit = 1048576;

// `Library/Application Support/Oxtaven` in HOME, or in the current folder when HOME is unset.
// Never fails; creates nothing.
std::filesystem::path app_data_dir();
std::filesystem::path settings_file_path();

// The process-wide settings mutex; broken once an operation ends abnormally while holding it.
PoisonableMutex& settings_lock();

// Creates the app data folder and `weixin-settings.lock` (mode 0600) when missing and waits for
// an exclusive flock on it. Dropping the value releases the lock.
Result<FileLock> settings_file_lock();

// Reads the settings under both locks. A missing file gives the defaults and writes nothing.
Result<WeixinConnectSettings> load_weixin_settings();

// For callers that hold both locks.
Result<WeixinConnectSettings> load_weixin_settings_unlocked();
Status save_weixin_settings_unlocked(const WeixinConnectSettings& settings);

namespace detail {
// The locked read-modify-write behind update_weixin_settings: the file is written only when
// `change` succeeds.
Status update_settings(const std::function<Status(WeixinConnectSettings&)>& change);
}  // namespace detail

// Read-modify-write under both locks: loads the settings, runs `change` on them
// (`Result<R>(WeixinConnectSettings&)`), writes them back when it succeeds, and gives its result.
// A failing change leaves the file as it was; a failing write drops the change's result.
template <class Change>
auto update_weixin_settings(Change&& change) -> std::invoke_result_t<Change, WeixinConnectSettings&> {
  using R = std::invoke_result_t<Change, WeixinConnectSettings&>;
  using V = typename R::value_type;
  if constexpr (std::is_void_v<V>) {
    return detail::update_settings([&](WeixinConnectSettings& s) -> Status { return change(s); });
  } else {
    std::optional<V> out;
    auto done = detail::update_settings([&](WeixinConnectSettings& s) -> Status {
      auto r = change(s);
      if (!r) return std::unexpected(std::move(r.error()));
      out.emplace(std::move(*r));
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return std::move(*out);
  }
}

// The changes the program makes to the settings, one per user.
namespace settings_change {

// Start, when the stored gateway is the former default: refuses with
// "Oxtaven 登录账号已变化，请重新连接微信。" unless the stored codexApiKey equals `login_token` byte
// for byte; otherwise points codexGatewayBaseUrl at the account gateway. Gives the changed settings.
Result<WeixinConnectSettings> move_off_former_gateway(WeixinConnectSettings& s, std::string_view login_token);

// QR login confirmed: the linked account's credentials and its owner.
struct ConfirmedLogin {
  std::string token;
  std::string accountId;
  std::string baseUrl;
  std::string routeTag;
  std::string ownerUserId;
};
WeixinConnectSettings confirm_login(WeixinConnectSettings& s, const ConfirmedLogin& login);

// Save-settings: the trimmed key and an already accepted gateway URL. Gives the changed settings.
WeixinConnectSettings save_codex_settings(WeixinConnectSettings& s, std::string_view api_key,
                                          std::string accepted_gateway);

// Stop and logout: the connection is no longer meant to run.
void disable(WeixinConnectSettings& s);
// A worker ends: `enabled` goes false only when the stored codexApiKey and token are still, byte
// for byte, the ones the worker was started with (the file is written back either way).
void worker_exited(WeixinConnectSettings& s, std::string_view worker_token, std::string_view worker_api_key);
// A start has committed.
void enable(WeixinConnectSettings& s);

}  // namespace settings_change

}  // namespace oxtaven::connect
