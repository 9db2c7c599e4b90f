#include "weixin/worker/worker_stages.h"

#include <cstdlib>
#include <system_error>

#include "base/os_error.h"
#include "base/text.h"
#include "weixin/app_server/app_server_config.h"
#include "weixin/ilink_client.h"
#include "weixin/loop/message_loop.h"

namespace oxtaven::connect {

ChainResult<std::filesystem::path> resolve_work_dir(const WeixinConnectConfig& config) {
  if (!config.workDir.empty()) return std::filesystem::path(config.workDir);
  if (const char* home = std::getenv("HOME")) return std::filesystem::path(home);
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  if (ec) return std::unexpected(ChainError(os_error_text(ec)).context("无法读取默认工作目录"));
  return here;
}

ChainResult<std::filesystem::path> check_connectable(const WeixinConnectConfig& normalized) {
  if (normalized.token.empty()) return std::unexpected(ChainError("请先扫码登录微信"));
  auto dir = resolve_work_dir(normalized);
  if (!dir) return dir;
  std::error_code ec;
  if (!std::filesystem::is_directory(*dir, ec))
    return std::unexpected(ChainError("工作目录不存在：" + commands::path_to_string(*dir)));
  return dir;
}

boost::asio::awaitable<ChainResult<AppServerSlot>> start_weixin_app_server(const WeixinConnectConfig& given,
                                                                          CodexHomeConfig& home_config,
                                                                          app_server::AppServerTimings timings) {
  WeixinConnectConfig config = WeixinConnectConfig::normalized(given);
  auto dir = check_connectable(config);
  if (!dir) co_return std::unexpected(std::move(dir.error()));
  // Only whether a client can be made counts here; the loop makes its own.
  auto client = weixin::WeixinClient::create(config.baseUrl, config.token, config.routeTag);
  if (!client) co_return std::unexpected(std::move(client.error()));
  auto app_config = build_app_server_config(config, *dir, home_config);
  if (!app_config) co_return std::unexpected(std::move(app_config.error()));
  auto started = co_await app_server::CodexAppServer::start(std::move(*app_config), timings);
  if (!started) co_return std::unexpected(std::move(started.error()));
  co_return AppServerSlot(std::move(*started));
}

WorkerStages default_worker_stages(CodexHomeConfig& home_config, LoopTimings timings) {
  return {
      [&home_config, timings](const WeixinConnectConfig& config) {
        return start_weixin_app_server(config, home_config, timings.app_server);
      },
      [&home_config, timings](AppServerSlot slot, WeixinConnectConfig config, StopFlag& stop, StatusHolder& status) {
        return run_weixin_connect(std::move(slot), std::move(config), stop, status, home_config, timings);
      },
  };
}

}  // namespace oxtaven::connect
