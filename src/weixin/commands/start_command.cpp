#include "weixin/commands/start_command.h"

#include <chrono>
#include <cstdlib>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/text.h"
#include "weixin/commands/status_commands.h"
#include "weixin/settings_file.h"
#include "weixin/worker/worker_start.h"

namespace oxtaven::commands::weixin {

namespace {

using connect::WeixinConnectSettings;
using connect::worker::StartFailureKind;

constexpr const char* kLoginChanged = "Oxtaven 登录账号已变化，请重新连接微信。";
constexpr const char* kStopUnderWay = "微信连接正在停止，请稍候再试。";

struct WordGroup {
  std::initializer_list<std::string_view> words;
  const char* code;
  const char* message;
  bool repair;
};

const WordGroup kGroups[] = {
    {{"超时", "timed out", "timeout"}, "appServerTimeout", "Codex 运行环境初始化超时，请稍后重试。", false},
    {{"工作目录", "gateway", "登录信息", "模型名称", "配置目录", "auth.json", "config.toml"},
     "configFailed",
     "Oxtaven 配置没有完成，请检查登录和网络后重试。",
     false},
    {{"路径不存在", "找不到该文件", "not found", "没有执行权限", "permission denied"},
     "codexCliInvalid",
     "Codex CLI 无法启动，请修复 ChatGPT 后再试。",
     true},
};

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

RuntimeFailure error_without_repair(const char* code, std::string message) {
  return {code, std::move(message), false};
}

RuntimeFailure stopped_failure() { return error_without_repair("cancelled", "微信连接已停止。"); }

// Only failures of the Codex tool or the app-server ask the user to repair ChatGPT; the others
// say what happened to the connection itself.
RuntimeFailure classify_start_failure(const connect::worker::StartFailure& failure) {
  switch (failure.kind) {
    case StartFailureKind::Cancelled:
      return stopped_failure();
    case StartFailureKind::OtherAccount:
      return error_without_repair("accountMismatch", "微信连接属于其他 Oxtaven 账号，请先停止连接。");
    case StartFailureKind::LoginChanged:
      return error_without_repair("accountChanged", kLoginChanged);
    case StartFailureKind::Expired: {
      std::string message(trim_unicode(failure.error.outer()));
      return error_without_repair("weixinLoginExpired",
                                  message.empty() ? "微信登录已过期，请重新扫码登录。" : std::move(message));
    }
    case StartFailureKind::StopFailed:
      return error_without_repair("runtimeUnavailable", failure.error.outer());
    case StartFailureKind::Process:
      return error_without_repair("runtimeUnavailable", "微信后台进程启动失败，请重试。");
    case StartFailureKind::AppServer:
      break;
  }
  return classify_app_server_error(failure.error);
}

std::string lossy_home() {
  const char* home = std::getenv("HOME");
  return home ? utf8_lossy(home) : std::string();
}

// Waits, without holding a thread, until no stop or logout is under way, and gives the stop
// count as it stood then; the count is read under the same lock, so a stop that begins later
// moves it. A stop that outlasts `stop_wait` refuses the start.
boost::asio::awaitable<Result<std::uint64_t>> stop_count_after_stops(CommandTimings timings) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  const auto deadline = std::chrono::steady_clock::now() + timings.stop_wait;
  for (;;) {
    auto seen = runtime().with([](std::optional<Runtime>&) -> std::optional<std::uint64_t> {
      if (stops_under_way().load() != 0) return std::nullopt;
      return stop_count().load();
    });
    if (!seen) co_return fail("微信连接运行状态不可用");
    if (*seen) co_return **seen;
    if (std::chrono::steady_clock::now() >= deadline) co_return fail(kStopUnderWay);
    timer.expires_after(timings.start_poll);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

// Empties the runtime slot of this start however the command ends, a dropped task included.
struct ClearOnExit {
  const Runtime& start;
  ~ClearOnExit() { clear_runtime(start); }
};

}  // namespace

RuntimeFailure classify_app_server_error(const ChainError& error) {
  const std::string text = ascii_lower(error.full());
  for (const auto& group : kGroups) {
    for (auto word : group.words)
      if (text.find(word) != std::string::npos) return {group.code, group.message, group.repair};
  }
  return {"appServerIncompatible", "当前 ChatGPT 与微信连接不兼容，请更新或修复 ChatGPT 后再试。", true};
}

std::string format_runtime_failure(const RuntimeFailure& failure) {
  return std::string(failure.repair ? "weixin_runtime_repair_required" : "weixin_runtime_error") + ":" +
         failure.code + ":" + failure.message;
}

std::expected<void, RuntimeFailure> commit_runtime_start(const Runtime& start) {
  auto committed = runtime().with([&](std::optional<Runtime>& slot) -> std::expected<void, RuntimeFailure> {
    // A stop under way clears `enabled` when it ends: this start must not set it beneath it.
    if (!slot || !(*slot == start) || start.cancelled() || stops_under_way().load() != 0)
      return std::unexpected(stopped_failure());
    auto enabled = connect::update_weixin_settings([](WeixinConnectSettings& s) -> Status {
      connect::settings_change::enable(s);
      return {};
    });
    if (!enabled) return std::unexpected(error_without_repair("configFailed", "微信连接状态保存失败，请重试。"));
    return {};
  });
  if (!committed) return std::unexpected(error_without_repair("runtimeUnavailable", "微信连接运行状态不可用，请重试。"));
  return *committed;
}

void clear_runtime(const Runtime& start) {
  (void)runtime().with([&](std::optional<Runtime>& slot) {
    if (slot && *slot == start) slot.reset();
  });
}

boost::asio::awaitable<Result<connect::WeixinConnectStatus>> weixin_connect_start(Services services,
                                                                                 CommandTimings timings) {
  // A stop still under way would clear `enabled` after this start set it, with the worker left
  // running: the start begins once it has ended. A stop from here until this start takes the
  // runtime slot finds nothing to cancel; the count it moves tells this start to give up, at the
  // latest when it takes the slot.
  auto waiting = stop_count_after_stops(timings);
  auto counted = co_await std::move(waiting);
  if (!counted) co_return fail(std::move(counted.error()));
  const std::uint64_t stops = *counted;
  const auto stopped = [stops] { return stop_count().load() != stops; };
  auto signed_in = current_oxtaven_token(services);
  auto token = co_await std::move(signed_in);
  if (!token) co_return fail(std::move(token.error()));
  const std::uint64_t epoch = qr_epoch().load();

  auto busy = runtime().with([](std::optional<Runtime>& slot) { return slot.has_value(); });
  if (!busy) co_return fail("微信连接运行状态不可用");
  if (*busy) co_return fail(kStopUnderWay);

  auto settings = connect::load_weixin_settings();
  if (!settings) co_return fail(std::move(settings.error()));
  if (settings->codexApiKey != *token) co_return fail("微信配置与当前 Oxtaven 登录账号不匹配，请重新打开微信连接。");
  if (connect::trim_trailing_slashes(settings->codexGatewayBaseUrl) == connect::former_gateway_base_url()) {
    auto moved = connect::update_weixin_settings([&](WeixinConnectSettings& s) {
      return connect::settings_change::move_off_former_gateway(s, *token);
    });
    if (!moved) co_return fail("更新微信连接配置失败：" + moved.error());
    settings = std::move(*moved);
  }
  if (trim_unicode(settings->token).empty()) co_return fail("请先扫码登录微信。");

  auto probing = probe_codex_cli(services, *settings, timings);
  auto probed = co_await std::move(probing);
  if (stopped()) co_return fail(format_runtime_failure(stopped_failure()));
  if (auto* failed = std::get_if<RuntimeFailure>(&probed)) co_return fail(format_runtime_failure(*failed));
  if (qr_epoch().load() != epoch) co_return fail(kLoginChanged);
  auto still_signed_in = current_oxtaven_token(services);
  auto again = co_await std::move(still_signed_in);
  if (!again) co_return fail(std::move(again.error()));
  if (*again != *token) co_return fail(kLoginChanged);

  WeixinConnectSettings for_worker = *settings;
  for_worker.workDir = lossy_home();
  for_worker.sandbox = "danger-full-access";
  for_worker.codexPath = utf8_lossy(std::get<UsableCodexCli>(probed).path.string());

  const Runtime start;
  auto placed = runtime().with([&](std::optional<Runtime>& slot) -> Status {
    if (qr_epoch().load() != epoch) return fail(kLoginChanged);
    if (stopped() || stops_under_way().load() != 0) return fail(format_runtime_failure(stopped_failure()));
    if (slot) return fail("微信连接已在运行或正在停止。");
    slot = start;
    return {};
  });
  if (!placed) co_return fail("微信连接运行状态不可用");
  if (!*placed) co_return fail(std::move(placed->error()));
  ClearOnExit clear{start};

  connect::worker::StartOptions options;
  options.cancelled = [start] { return start.cancelled(); };
  options.current_executable = services.current_executable;
  options.deadline = timings.start_deadline;
  options.poll = timings.start_poll;
  auto starting = connect::worker::start(std::move(for_worker), std::move(options));
  auto started = co_await std::move(starting);

  std::optional<std::string> error;
  if (!started) {
    error = format_runtime_failure(classify_start_failure(started.error()));
  } else if (auto committed = commit_runtime_start(start); !committed) {
    error = format_runtime_failure(committed.error());
  }
  if (error) {
    auto stopping = connect::worker::stop_and_wait();
    (void)co_await std::move(stopping);
  }
  clear_runtime(start);
  if (error) co_return fail(std::move(*error));
  co_return current_status();
}

}  // namespace oxtaven::commands::weixin
