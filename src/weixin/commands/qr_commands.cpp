#include "weixin/commands/qr_commands.h"

#include "base/encoding.h"
#include "base/text.h"
#include "weixin/commands/status_commands.h"
#include "weixin/ilink_client.h"
#include "weixin/session_store.h"
#include "weixin/settings_file.h"

namespace oxtaven::commands::weixin {

namespace {

using connect::weixin::WeixinClient;
using connect::weixin::WeixinQrStatus;

constexpr const char* kSlotBroken = "二维码状态不可用";
constexpr const char* kLoginChanged = "登录状态已变化，请重新打开微信连接。";

bool blank(std::string_view text) { return trim_unicode(text).empty(); }

WeixinQrPayload pending(std::string status, const QrSession& session) {
  return {std::move(status), session.qr_content, session.qr_svg, "", false};
}

// The confirmation, under the QR session lock: the credentials into the settings, then a clean
// transport state for the account. The slot is emptied only when both are saved.
Result<WeixinQrPayload> confirm(const WeixinQrStatus& reply, const QrSession& session, std::uint64_t epoch,
                                std::optional<QrSession>& slot) {
  if (blank(reply.bot_token) || blank(reply.ilink_bot_id)) return fail("微信已确认登录，但未返回完整凭据。");
  auto base_url = connect::weixin::normalize_base_url(blank(reply.baseurl) ? session.base_url : reply.baseurl);
  if (!base_url) return fail("微信返回的服务地址不安全：" + base_url.error().outer());
  if (qr_epoch().load() != epoch) return fail(kLoginChanged);

  connect::settings_change::ConfirmedLogin login{reply.bot_token, reply.ilink_bot_id, *base_url, session.route_tag,
                                                 reply.ilink_user_id};
  auto saved = connect::update_weixin_settings([&](connect::WeixinConnectSettings& s) -> Status {
    connect::settings_change::confirm_login(s, login);
    return {};
  });
  if (!saved) return fail(std::move(saved.error()));

  auto store = connect::session_store::ConnectSessionStore::default_for_account(reply.ilink_bot_id);
  auto state = store.load();
  connect::session_store::ConnectState fresh = state ? std::move(*state) : connect::session_store::ConnectState{};
  fresh.reset_transport();
  if (auto written = store.save(fresh); !written) return fail(written.error().outer());

  slot.reset();
  return WeixinQrPayload{"confirmed", "", "", reply.ilink_bot_id, true};
}

}  // namespace

nlohmann::ordered_json WeixinQrPayload::to_json() const {
  return {{"status", status}, {"qrContent", qrContent}, {"qrSvg", qrSvg}, {"accountId", accountId}, {"hasToken", hasToken}};
}

boost::asio::awaitable<Result<WeixinQrPayload>> weixin_connect_qr_start(Services services, std::string base_url,
                                                                       std::string route_tag) {
  auto signed_in = current_oxtaven_token(services);
  if (auto token = co_await std::move(signed_in); !token) co_return fail(std::move(token.error()));
  auto logout = weixin_connect_logout_stop();
  if (auto out = co_await std::move(logout); !out) co_return fail(std::move(out.error()));
  const std::uint64_t epoch = qr_epoch().load();

  auto normalized = connect::weixin::normalize_base_url(base_url);
  if (!normalized) co_return fail(normalized.error().outer());
  auto client = WeixinClient::create(*normalized, "", route_tag);
  if (!client) co_return fail("生成微信登录二维码失败：" + client.error().outer());
  auto fetching = client->fetch_qr_code();
  auto code = co_await std::move(fetching);
  if (!code) co_return fail("生成微信登录二维码失败：" + code.error().outer());
  auto svg = connect::weixin::render_qr_svg(code->qrcode_img_content);
  if (!svg) co_return fail(svg.error().outer());
  if (qr_epoch().load() != epoch) co_return fail(kLoginChanged);

  QrSession session{*normalized, std::string(trim_unicode(route_tag)), code->qrcode, code->qrcode_img_content, *svg,
                    uuid_v4()};
  auto stored = qr_session().with([&](std::optional<QrSession>& slot) -> Status {
    if (qr_epoch().load() != epoch) return fail(kLoginChanged);
    slot = session.clone();
    return {};
  });
  if (!stored) co_return fail(kSlotBroken);
  if (!*stored) co_return fail(std::move(stored->error()));
  co_return WeixinQrPayload{"wait", std::move(session.qr_content), std::move(session.qr_svg), "", false};
}

boost::asio::awaitable<Result<WeixinQrPayload>> weixin_connect_qr_status(Services services) {
  auto signed_in = current_oxtaven_token(services);
  if (auto token = co_await std::move(signed_in); !token) co_return fail(std::move(token.error()));
  auto copied = qr_session().with([](std::optional<QrSession>& slot) { return slot; });
  if (!copied) co_return fail(kSlotBroken);
  if (!*copied) co_return fail("当前没有待确认的微信二维码。");
  const QrSession session = std::move(**copied);

  if (session.qrcode.size() > kMaxQrKeyBytes) co_return fail("查询微信扫码状态失败：微信二维码标识过大");
  auto client = WeixinClient::create(session.base_url, "", session.route_tag);
  if (!client) co_return fail("查询微信扫码状态失败：" + client.error().outer());
  auto polling = client->poll_qr_status(session.qrcode);
  auto reply = co_await std::move(polling);
  if (!reply) co_return fail("查询微信扫码状态失败：" + reply.error().outer());
  const std::uint64_t epoch = qr_epoch().load();

  auto answered = qr_session().with([&](std::optional<QrSession>& slot) -> Result<WeixinQrPayload> {
    if (!slot || slot->id != session.id) return fail("二维码已刷新，请使用新二维码。");
    if (reply->status == "scaned_but_redirect" && !blank(reply->redirect_host)) {
      auto moved = connect::weixin::normalize_base_url("https://" + std::string(trim_unicode(reply->redirect_host)));
      if (!moved) return fail("微信返回的跳转地址不安全：" + moved.error().outer());
      QrSession redirected = session.clone();
      redirected.base_url = std::move(*moved);
      slot = std::move(redirected);
      return pending(reply->status, session);
    }
    if (reply->status == "confirmed") return confirm(*reply, session, epoch, slot);
    return pending(reply->status, session);
  });
  if (!answered) co_return fail(kSlotBroken);
  co_return std::move(*answered);
}

}  // namespace oxtaven::commands::weixin
