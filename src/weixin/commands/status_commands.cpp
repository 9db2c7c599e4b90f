#include "weixin/commands/status_commands.h"

#include <functional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/text.h"
#include "weixin/settings_file.h"
#include "weixin/worker/control_channel.h"

namespace oxtaven::commands::weixin {

using connect::WeixinConnectSettings;
using connect::WeixinConnectStatus;

namespace {

constexpr std::size_t kApiKeyLimit = 4096;
constexpr const char* kStopping = "正在停止微信连接，请稍候…";
constexpr const char* kStopped = "微信连接已停止。";
constexpr const char* kRuntimeBrokenAtLogout = "微信连接运行状态不可用，请重试退出登录。";

void disable_settings_quietly() {
  (void)connect::update_weixin_settings([](WeixinConnectSettings& s) -> Status {
    connect::settings_change::disable(s);
    return {};
  });
}

}  // namespace

nlohmann::ordered_json PublicWeixinSettings::to_json() const {
  return {{"enabled", enabled}, {"baseUrl", baseUrl}, {"routeTag", routeTag}, {"hasToken", hasToken}};
}

PublicWeixinSettings public_settings(WeixinConnectSettings settings) {
  return {settings.enabled, std::move(settings.baseUrl), std::move(settings.routeTag),
          !trim_unicode(settings.token).empty()};
}

Poisonable<WeixinConnectStatus>& status_store() {
  static Poisonable<WeixinConnectStatus> store{WeixinConnectStatus::defaults()};
  return store;
}

WeixinConnectStatus current_status() {
  if (auto answered = connect::worker::status()) return std::move(*answered);
  auto idle = runtime().with([](std::optional<Runtime>& slot) { return !slot.has_value(); });
  const bool can_start = idle.value_or(false);
  auto stored = status_store().with([](WeixinConnectStatus& s) { return s; });
  WeixinConnectStatus status = stored.value_or(WeixinConnectStatus::defaults());
  status.canStart = can_start;
  // "stopping" describes a start that was still winding down; with none left it is over.
  if (can_start && status.state == "stopping") {
    status.state = "stopped";
    status.message = kStopped;
  }
  return status;
}

#ifdef OXTAVEN_TEST_HOOKS
namespace {
std::function<void()>& after_worker_stop_hook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void set_after_worker_stop_hook(std::function<void()> hook) { after_worker_stop_hook() = std::move(hook); }
#endif

WeixinConnectStatus weixin_connect_stop() {
  // A start in flight learns of the stop before its worker goes, so that it reports the stop and
  // not a worker that died on it. One that has not taken the slot yet finds the count moved when
  // it does, and gives up before it spawns anything or enables the settings. A start that begins
  // while this stop is under way waits for it to end.
  StopUnderWay under_way;
  auto in_flight = runtime().with([&](std::optional<Runtime>& slot) {
    stop_count().fetch_add(1);
    under_way.enter();
    if (!slot) return false;
    slot->cancel();
    return true;
  });
  auto answered = connect::worker::stop();
#ifdef OXTAVEN_TEST_HOOKS
  if (auto& hook = after_worker_stop_hook()) hook();
#endif
  const bool start_in_flight = in_flight.value_or(false);
  disable_settings_quietly();
  (void)status_store().with([&](WeixinConnectStatus& s) {
    s.state = start_in_flight ? "stopping" : "stopped";
    s.message = start_in_flight ? kStopping : kStopped;
  });
  if (answered) return std::move(*answered);
  return current_status();
}

boost::asio::awaitable<Status> weixin_connect_logout_stop(CommandTimings timings) {
  auto ended = qr_session().with([](std::optional<QrSession>& slot) {
    qr_epoch().fetch_add(1);
    slot.reset();
  });
  if (!ended) co_return fail("二维码状态不可用，请重试退出登录。");

  // As at a stop, a start in flight is cancelled before its worker is asked to go, and a start
  // that begins meanwhile waits until the logout has ended.
  StopUnderWay under_way;
  auto held = runtime().with([&](std::optional<Runtime>& slot) {
    under_way.enter();
    return slot;
  });
  if (held && *held) (*held)->cancel();
  (void)connect::worker::stop();

  if (!held) co_return fail(kRuntimeBrokenAtLogout);
  std::optional<Runtime> start = std::move(*held);

  auto disabled = connect::update_weixin_settings([](WeixinConnectSettings& s) -> Status {
    connect::settings_change::disable(s);
    return {};
  });
  if (!disabled) co_return fail("无法保存微信连接停止状态，请重试退出登录。");

  if (start) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    const auto deadline = std::chrono::steady_clock::now() + timings.logout_wait;
    for (;;) {
      auto left = runtime().with([&](std::optional<Runtime>& slot) { return !(slot && *slot == *start); });
      if (!left) co_return fail(kRuntimeBrokenAtLogout);
      if (*left) break;
      if (std::chrono::steady_clock::now() >= deadline) co_return fail("微信连接尚未停止，请稍后重试退出登录。");
      timer.expires_after(timings.logout_step);
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
  }

  auto stopping = connect::worker::stop_and_wait();
  auto stopped = co_await std::move(stopping);
  co_return stopped;
}

Result<PublicWeixinSettings> weixin_connect_settings() {
  auto settings = connect::load_weixin_settings();
  if (!settings) return fail("读取微信连接设置失败：" + settings.error());
  return public_settings(std::move(*settings));
}

boost::asio::awaitable<Result<PublicWeixinSettings>> weixin_connect_save_settings(Services services,
                                                                                 WeixinSettingsInput input) {
  auto signed_in = current_oxtaven_token(services);
  auto token = co_await std::move(signed_in);
  if (!token) co_return fail(std::move(token.error()));
  const std::string key(trim_unicode(input.codexApiKey));
  if (key != *token) co_return fail("Oxtaven 登录账号已变化，请重新打开微信连接。");
  if (key.empty() || input.codexApiKey.size() > kApiKeyLimit || contains_control(input.codexApiKey))
    co_return fail("Oxtaven 登录信息无效");
  auto gateway = connect::validate_codex_gateway_base_url(input.codexGatewayBaseUrl);
  if (!gateway) co_return fail(gateway.error().outer());

  auto stored = connect::load_weixin_settings();
  if (!stored) co_return fail("读取微信连接设置失败：" + stored.error());
  if (key != stored->codexApiKey) {
    auto logout = weixin_connect_logout_stop();
    auto logged_out = co_await std::move(logout);
    if (!logged_out) co_return fail(std::move(logged_out.error()));
  }
  auto saved = connect::update_weixin_settings([&](WeixinConnectSettings& s) -> Result<WeixinConnectSettings> {
    return connect::settings_change::save_codex_settings(s, key, *gateway);
  });
  if (!saved) co_return fail("保存微信连接设置失败：" + saved.error());
  co_return public_settings(std::move(*saved));
}

}  // namespace oxtaven::commands::weixin
