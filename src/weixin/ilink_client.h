#pragma once
// The client of WeChat's iLink bot HTTP API: QR login code and status, the long poll for new
// messages, and chunked text replies.
//
// Every operation returns its result or a ChainError whose outer text is the fixed Chinese
// context of the failing step (the library's or reader's text below it); callers match on the
// outer text (the loop looks for "errcode=-14"). The client never retries. It is immutable, used
// by one task at a time, and its operations only await network I/O and timers. Dropping an
// operation (or setting the stop flag it was given) abandons its request in flight.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "base/http_client.h"
#include "weixin/ilink_records.h"
#include "weixin/status.h"

namespace oxtaven::connect::weixin {

struct WeixinTimings {
  std::chrono::milliseconds qr_timeout{40000};
  std::chrono::milliseconds send_timeout{15000};
  std::chrono::milliseconds poll_margin{5000};  // the long poll's HTTP time-out: window + this
  std::chrono::milliseconds chunk_pause{100};   // after every accepted reply chunk
  http::Timings http;                            // 10 s connect time-out
};

inline constexpr std::size_t kMaxTokenBytes = 16384;
inline constexpr std::size_t kMaxRouteTagBytes = 2048;
inline constexpr std::size_t kReplyChunkChars = 3800;
inline constexpr std::uint64_t kSmallBodyLimit = 1048576;
inline constexpr std::uint64_t kLongPollBodyLimit = 8388608;

// The safe normal form of an iLink base URL: trimmed, trailing '/' removed (empty: the default
// iLink base URL), https, no user info, query or fragment, a host that is neither localhost nor
// a loopback, private, link-local or multicast address in any spelling (IPv4-mapped and
// IPv4-compatible IPv6 and numeric IPv4 forms included). Host names are not resolved.
// Errors (outer text): "微信服务地址无效" (parser's error below), "微信服务地址必须使用 HTTPS",
// "微信服务地址不能包含用户名或密码", "微信服务地址不能包含查询参数或片段", "微信服务地址缺少主机名",
// "微信服务地址不能指向本机", "微信服务地址不能指向本机或私有网络".
ChainResult<std::string> normalize_base_url(std::string_view raw);

// Cuts a text into consecutive pieces of at most `max_chars` Unicode scalar values; never an
// empty piece, never a split character, nothing trimmed. An empty text gives no pieces.
std::vector<std::string> chunk_text(std::string_view text, std::size_t max_chars);

// Judges a finished exchange's body the way every operation does: the body, or
// "<label>超过大小限制" when it passed its cap, or "读取<label>失败" over the stream's error. Any
// other failure is left to the caller (it has no body).
ChainResult<std::string> read_response_limited(const http::Outcome& outcome, std::string_view label);

// The QR code of the trimmed content (level M, smallest version) as an SVG document: a quiet
// zone of 4 modules, dark "#111827" on "#ffffff", modules of ceil(320 / (size + 8)) pixels.
// Error: "无法编码微信登录二维码" over the encoder's error.
ChainResult<std::string> render_qr_svg(std::string_view content);

// The HTTP time-out of a long poll for a window: the window clamped to 1000..60000 ms, plus
// the margin.
std::chrono::milliseconds long_poll_timeout(std::uint64_t window_ms, const WeixinTimings& timings = {});

class WeixinClient {
 public:
  // Normalises the base URL (its error unchanged) and keeps trimmed copies of the token and the
  // route tag. Error: "微信连接凭据格式异常" for a token over 16384 or a route tag over 2048 bytes,
  // measured before trimming.
  static ChainResult<WeixinClient> create(std::string_view base_url, std::string_view token,
                                          std::string_view route_tag, WeixinTimings timings = {});

  const std::string& base_url() const { return base_url_; }

  // The absolute URL of an API path under the base URL (leading '/' of the path ignored, a path
  // of the base URL kept in front). Error: "微信 API 地址无效" over the parser's error.
  ChainResult<std::string> endpoint(std::string_view api_path) const;
  // content-type, ilink-app-id, ilink-app-clientversion, then skroutetag when a route tag is set.
  http::Headers route_headers() const;
  // The route headers, then authorizationtype, authorization and a fresh x-wechat-uin.
  http::Headers auth_headers() const;

  // A login QR code with non-blank fields of at most 16384 bytes, returned untrimmed.
  boost::asio::awaitable<ChainResult<WeixinQrCode>> fetch_qr_code() const;
  // The state of a QR login; a time-out before the reply gives status "wait" and nothing else.
  boost::asio::awaitable<ChainResult<WeixinQrStatus>> poll_qr_status(std::string qrcode) const;
  // One long poll. A time-out after connecting gives an empty batch with the same cursor and the
  // clamped window. Refusals: "微信长轮询被拒绝：ret=<ret> errcode=<errcode> <errmsg>".
  boost::asio::awaitable<ChainResult<WeixinUpdates>> get_updates(std::string cursor, std::uint64_t window_ms,
                                                                 const StopFlag* stop = nullptr) const;
  // Sends the text in chunks of 3800 characters, one after another, pausing 100 ms after each
  // accepted chunk. The first failure ends it; chunks already sent stay sent.
  boost::asio::awaitable<ChainResult<void>> send_text_chunks(std::string to_user_id, std::string context_token,
                                                             std::string text, const StopFlag* stop = nullptr) const;

 private:
  WeixinClient() = default;

  struct Call;
  // The shared request pattern: the 2xx body, or nullopt for a time-out after connecting when
  // the call treats that as "no news".
  boost::asio::awaitable<ChainResult<std::optional<std::string>>> call(const Call& c, const StopFlag* stop) const;

  std::string base_url_;
  std::string token_;
  std::string route_tag_;
  WeixinTimings timings_;
  std::shared_ptr<http::Client> http_;
};

}  // namespace oxtaven::connect::weixin
