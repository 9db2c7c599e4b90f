#pragma once
// The WeChat page's commands that start nothing: the live status, stop, logout and stop, and the
// connection settings as the page may see and save them.
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/poison_mutex.h"
#include "base/strict_json.h"
#include "weixin/commands/command_slots.h"
#include "weixin/settings.h"
#include "weixin/status.h"

namespace oxtaven::commands::weixin {

// The settings without any secret: the bot token and the API key never leave the native side.
struct PublicWeixinSettings {
  bool enabled = false;
  std::string baseUrl;
  std::string routeTag;
  bool hasToken = false;  // a bot token that is not blank
  nlohmann::ordered_json to_json() const;
};
PublicWeixinSettings public_settings(connect::WeixinConnectSettings settings);

// The argument of weixin_connect_save_settings: both keys required, other keys ignored.
struct WeixinSettingsInput {
  std::string codexApiKey;
  std::string codexGatewayBaseUrl;
};
inline auto json_record(strict_json::Tag<WeixinSettingsInput>) {
  using I = WeixinSettingsInput;
  using strict_json::field;
  return strict_json::record("WeixinSettingsInput", field("codexApiKey", &I::codexApiKey),
                             field("codexGatewayBaseUrl", &I::codexGatewayBaseUrl));
}

// The status the window shows when no worker answers. Only the stop command writes it.
Poisonable<connect::WeixinConnectStatus>& status_store();

// The worker's own status when it answers; else the stored one with `canStart` true only while
// no start is in flight. Never fails. With no worker and no start, a stored "stopping" has ended:
// it reads as "stopped" with "微信连接已停止。".
connect::WeixinConnectStatus current_status();

// Asks the worker to stop, cancels a start in flight (also one that has not taken the runtime
// slot yet, through the stop count) and clears `enabled`; a start sent meanwhile waits until it
// has ended. The worker's answer, or current_status() when it is silent. Never fails.
connect::WeixinConnectStatus weixin_connect_stop();
#ifdef OXTAVEN_TEST_HOOKS
// Test seam: `hook` runs in weixin_connect_stop right after the worker was asked to stop, while
// the stop is still under way. An empty one removes it.
void set_after_worker_stop_hook(std::function<void()> hook);
#endif

// Ends the pending QR login (new epoch), stops the worker, cancels a start in flight and waits
// for it to leave (10 s), clears `enabled`, then waits until no worker lives. Error texts end in
// "请重试退出登录。", or are the worker stop-and-wait's text.
boost::asio::awaitable<Status> weixin_connect_logout_stop(CommandTimings timings = CommandTimings::current());

// "读取微信连接设置失败：" + the reading error.
Result<PublicWeixinSettings> weixin_connect_settings();

// Stores the signed-in user's device token and gateway URL (logging the connection out first when
// the key changes).
boost::asio::awaitable<Result<PublicWeixinSettings>> weixin_connect_save_settings(Services services,
                                                                                 WeixinSettingsInput input);

}  // namespace oxtaven::commands::weixin
