#include "weixin/ilink_client.h"

#include <algorithm>
#include <array>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/text.h"
#include "base/url.h"

namespace oxtaven::connect::weixin {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kAppId = "bot";
constexpr std::string_view kClientVersion = "131331";
constexpr std::string_view kAuthorizationType = "ilink_bot_token";
constexpr std::string_view kChannelVersion = "2.1.3";

std::unexpected<ChainError> refuse(std::string text) { return std::unexpected(ChainError(std::move(text))); }

// A fresh random unsigned 32-bit number, in decimal, in standard Base64.
std::string fresh_uin() {
  std::array<std::uint8_t, 4> b{};
  random_bytes(b);
  std::uint32_t n = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  return base64_encode(std::to_string(n));
}

nlohmann::json base_info() { return {{"channel_version", kChannelVersion}}; }

std::string compact(const nlohmann::json& j) { return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

std::string rejection(std::string_view what, std::int64_t ret, std::int64_t errcode, std::string_view errmsg) {
  return std::string(what) + "ret=" + std::to_string(ret) + " errcode=" + std::to_string(errcode) + " " +
         std::string(errmsg);
}

bool ascii_blank(std::string_view body) {
  return std::all_of(body.begin(), body.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
}

}  // namespace

// One remote call of the shared request pattern.
struct WeixinClient::Call {
  std::string method;
  std::string api_path;
  std::string query;  // "key=value", already form-encoded; GET only
  bool auth = false;
  std::string body;
  std::chrono::milliseconds timeout;
  std::uint64_t body_limit;
  std::string_view label;         // of the body, in size and stream failures
  std::string_view send_context;  // of transport and status failures
  bool timeout_is_news = false;   // a time-out after connecting is a synthetic reply, not a failure
};

std::vector<std::string> chunk_text(std::string_view text, std::size_t max_chars) {
  std::vector<std::string> out;
  if (max_chars == 0) return out;
  std::size_t start = 0, chars = 0, i = 0;
  while (i < text.size()) {
    if (chars == max_chars) {
      out.emplace_back(text.substr(start, i - start));
      start = i;
      chars = 0;
    }
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  if (i > start) out.emplace_back(text.substr(start));
  return out;
}

ChainResult<std::string> read_response_limited(const http::Outcome& outcome, std::string_view label) {
  if (outcome) return outcome->body;
  switch (outcome.error().kind) {
    case http::FailureKind::BodyTooLarge:
      return refuse(std::string(label) + "超过大小限制");
    case http::FailureKind::BodyStream:
      return std::unexpected(ChainError(outcome.error().text).context("读取" + std::string(label) + "失败"));
    default:
      return refuse(outcome.error().text);
  }
}

std::chrono::milliseconds long_poll_timeout(std::uint64_t window_ms, const WeixinTimings& timings) {
  std::uint64_t clamped = std::clamp<std::uint64_t>(window_ms, 1000, 60000);
  return std::chrono::milliseconds(clamped) + timings.poll_margin;
}

ChainResult<WeixinClient> WeixinClient::create(std::string_view base_url, std::string_view token,
                                               std::string_view route_tag, WeixinTimings timings) {
  auto normal = normalize_base_url(base_url);
  if (!normal) return std::unexpected(std::move(normal.error()));
  if (token.size() > kMaxTokenBytes || route_tag.size() > kMaxRouteTagBytes) return refuse("微信连接凭据格式异常");
  WeixinClient client;
  client.base_url_ = std::move(*normal);
  client.token_ = std::string(trim_unicode(token));
  client.route_tag_ = std::string(trim_unicode(route_tag));
  client.timings_ = timings;
  client.http_ = std::make_shared<http::Client>(timings.http);
  return client;
}

ChainResult<std::string> WeixinClient::endpoint(std::string_view api_path) const {
  auto base = url::parse(base_url_ + "/");
  if (!base) return refuse(base.error());
  while (api_path.starts_with('/')) api_path.remove_prefix(1);
  auto joined = base->join(api_path);
  if (!joined) return std::unexpected(ChainError(joined.error()).context("微信 API 地址无效"));
  return joined->href();
}

http::Headers WeixinClient::route_headers() const {
  http::Headers h{{"content-type", "application/json"},
                  {"ilink-app-id", std::string(kAppId)},
                  {"ilink-app-clientversion", std::string(kClientVersion)}};
  if (!route_tag_.empty()) h.emplace_back("skroutetag", route_tag_);
  return h;
}

http::Headers WeixinClient::auth_headers() const {
  http::Headers h = route_headers();
  h.emplace_back("authorizationtype", std::string(kAuthorizationType));
  h.emplace_back("authorization", "Bearer " + token_);
  h.emplace_back("x-wechat-uin", fresh_uin());
  return h;
}

asio::awaitable<ChainResult<std::optional<std::string>>> WeixinClient::call(const Call& c, const StopFlag* stop) const {
  auto url = endpoint(c.api_path);
  if (!url) co_return std::unexpected(std::move(url.error()));
  if (!c.query.empty()) *url += "?" + c.query;
  http::Request request;
  request.method = c.method;
  request.url = std::move(*url);
  request.headers = c.auth ? auth_headers() : route_headers();
  for (const auto& [name, value] : request.headers) {
    if (!http::valid_header_value(value)) co_return refuse("failed to parse header value");
  }
  request.send_body = c.method == "POST";
  request.body = c.body;
  request.timeout = c.timeout;
  request.body_limit = c.body_limit;
  request.stop = stop;
  http::Outcome outcome = co_await http_->send(std::move(request));

  if (!outcome && outcome.error().before_head()) {
    if (c.timeout_is_news && outcome.error().kind == http::FailureKind::Timeout) co_return std::nullopt;
    co_return std::unexpected(ChainError(outcome.error().text).context(std::string(c.send_context)));
  }
  auto body = read_response_limited(outcome, c.label);
  if (!body) co_return std::unexpected(std::move(body.error()));
  int status = outcome->status;
  if (status < 200 || status > 299) {
    co_return refuse(std::string(c.send_context) + "：HTTP " + std::to_string(status) + " " +
                     std::string(http::reason_phrase(status)));
  }
  co_return std::move(*body);
}

namespace {

template <class Record>
ChainResult<Record> read_as(const std::string& body, std::string_view context) {
  auto r = read_ilink_record<Record>(body);
  if (!r) return std::unexpected(std::move(r.error()).context(std::string(context)));
  return r;
}

}  // namespace

asio::awaitable<ChainResult<WeixinQrCode>> WeixinClient::fetch_qr_code() const {
  Call c{"GET", "ilink/bot/get_bot_qrcode", "bot_type=3", false, "", timings_.qr_timeout, kSmallBodyLimit,
         "微信二维码", "获取微信登录二维码失败"};
  auto body = co_await call(c, nullptr);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto qr = read_as<WeixinQrCode>(body->value_or(""), "微信二维码响应格式无效");
  if (!qr) co_return qr;
  if (trim_unicode(qr->qrcode).empty() || trim_unicode(qr->qrcode_img_content).empty())
    co_return refuse("微信二维码响应缺少必要字段");
  if (qr->qrcode.size() > 16384 || qr->qrcode_img_content.size() > 16384) co_return refuse("微信二维码响应字段过大");
  co_return qr;
}

asio::awaitable<ChainResult<WeixinQrStatus>> WeixinClient::poll_qr_status(std::string qrcode) const {
  std::string query = "qrcode=" + url::form_urlencode(qrcode);
  Call c{"GET", "ilink/bot/get_qrcode_status", std::move(query), false, "", timings_.qr_timeout, kSmallBodyLimit,
         "微信扫码状态", "查询微信扫码状态失败", true};
  auto body = co_await call(c, nullptr);
  if (!body) co_return std::unexpected(std::move(body.error()));
  if (!*body) co_return WeixinQrStatus{.status = "wait"};
  auto status = read_as<WeixinQrStatus>(**body, "微信扫码状态响应格式无效");
  if (!status) co_return status;
  if (status->bot_token.size() > 16384 || status->ilink_bot_id.size() > 512 || status->ilink_user_id.size() > 512 ||
      status->baseurl.size() > 4096 || status->redirect_host.size() > 4096)
    co_return refuse("微信扫码状态响应字段过大");
  co_return status;
}

asio::awaitable<ChainResult<WeixinUpdates>> WeixinClient::get_updates(std::string cursor, std::uint64_t window_ms,
                                                                      const StopFlag* stop) const {
  std::uint64_t clamped = std::clamp<std::uint64_t>(window_ms, 1000, 60000);
  nlohmann::json body{{"base_info", base_info()}, {"get_updates_buf", cursor}};
  Call c{"POST", "ilink/bot/getupdates", "", true, compact(body), long_poll_timeout(window_ms, timings_),
         kLongPollBodyLimit, "微信长轮询", "微信长轮询请求失败", true};
  auto reply = co_await call(c, stop);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (!*reply) {
    WeixinUpdates empty;
    empty.get_updates_buf = std::move(cursor);
    empty.longpolling_timeout_ms = clamped;
    co_return empty;
  }
  auto updates = read_as<WeixinUpdates>(**reply, "微信长轮询响应格式无效");
  if (!updates) co_return updates;
  if (updates->ret != 0 || updates->errcode != 0)
    co_return refuse(rejection("微信长轮询被拒绝：", updates->ret, updates->errcode, updates->errmsg));
  if (updates->get_updates_buf.size() > kMaxCursorBytes || updates->msgs.size() > kMaxPolledMessages) co_return refuse("微信长轮询响应字段过大");
  co_return updates;
}

asio::awaitable<ChainResult<void>> WeixinClient::send_text_chunks(std::string to_user_id, std::string context_token,
                                                                  std::string text, const StopFlag* stop) const {
  if (trim_unicode(context_token).empty()) co_return refuse("微信回复缺少 context_token");
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (std::string& chunk : chunk_text(text, kReplyChunkChars)) {
    nlohmann::json msg{{"client_id", uuid_v4()},
                       {"context_token", context_token},
                       {"from_user_id", ""},
                       {"item_list", nlohmann::json::array({{{"text_item", {{"text", std::move(chunk)}}}, {"type", 1}}})},
                       {"message_state", 2},
                       {"message_type", 2},
                       {"to_user_id", to_user_id}};
    nlohmann::json body{{"base_info", base_info()}, {"msg", std::move(msg)}};
    Call c{"POST", "ilink/bot/sendmessage", "", true, compact(body), timings_.send_timeout, kSmallBodyLimit,
           "微信发送响应", "发送微信回复失败"};
    auto reply = co_await call(c, stop);
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    const std::string reply_body = reply->value_or("");
    if (!ascii_blank(reply_body)) {
      auto sent = read_as<WeixinSendResponse>(reply_body, "微信发送响应格式无效");
      if (!sent) co_return std::unexpected(std::move(sent.error()));
      if (sent->ret != 0 || sent->errcode != 0)
        co_return refuse(rejection("发送微信回复被拒绝：", sent->ret, sent->errcode, sent->errmsg));
    }
    pause.expires_after(timings_.chunk_pause);
    co_await pause.async_wait(asio::use_awaitable);
  }
  co_return ChainResult<void>{};
}

}  // namespace oxtaven::connect::weixin
