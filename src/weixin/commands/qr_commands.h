#pragma once
// Linking a WeChat account by QR code: start a login (after logging the current connection out)
// and ask, one request per call, how it stands; a confirmed login stores the bot credentials.
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "weixin/commands/command_slots.h"

namespace oxtaven::commands::weixin {

struct WeixinQrPayload {
  std::string status;
  std::string qrContent;
  std::string qrSvg;
  std::string accountId;
  bool hasToken = false;  // true only in the answer that saved a bot token
  nlohmann::ordered_json to_json() const;
};

inline constexpr std::size_t kMaxQrKeyBytes = 16384;

// `base_url` empty means the default iLink API. Fails with the logout's text, the base URL's
// refusal, "生成微信登录二维码失败：" + the client's outer text, "无法编码微信登录二维码",
// "登录状态已变化，请重新打开微信连接。" or "二维码状态不可用".
boost::asio::awaitable<Result<WeixinQrPayload>> weixin_connect_qr_start(Services services, std::string base_url,
                                                                       std::string route_tag);

// Follows "scaned_but_redirect" to the new host and, on "confirmed", saves the bot token, the
// account id, the base URL, the route tag and the owner's user id, then clears that account's
// transport state. Any other status word reaches the page unchanged.
boost::asio::awaitable<Result<WeixinQrPayload>> weixin_connect_qr_status(Services services);

}  // namespace oxtaven::commands::weixin
